// Note markup as plain text: list previews, excerpts and search snippets.
#include "core/markup.hpp"
#include "core/markup_scan.hpp"
#include "core/text.hpp"

namespace orvane::core {

using namespace markup_scan;

namespace {

constexpr std::string_view kUnchecked = "\u2610 ";
constexpr std::string_view kChecked = "\u2611 ";
constexpr std::string_view kBullet = "\u2022 ";

void remove_all(std::string& s, std::string_view what) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, pos)) {
        out.append(s, pos, at - pos);
        pos = at + what.size();
    }
    out.append(s, pos);
    s = std::move(out);
}

std::string_view numbered_prefix(std::string_view line) {
    std::string_view t = trim_start(line);
    return t.substr(0, t.find(". "));
}

// The plain piece of a classified line; a numbered item keeps the number as written.
std::optional<std::string> plain_piece(const MarkupLine& ml, std::string_view line) {
    switch (ml.kind) {
        case MarkupKind::Blank:
        case MarkupKind::HorizontalRule: return std::nullopt;
        case MarkupKind::Heading:
        case MarkupKind::Paragraph: return inline_to_plain(ml.text);
        case MarkupKind::Check: return std::string(ml.checked ? kChecked : kUnchecked) + inline_to_plain(ml.text);
        case MarkupKind::Bullet: return std::string(kBullet) + inline_to_plain(ml.text);
        case MarkupKind::Numbered: return std::string(numbered_prefix(line)) + ". " + inline_to_plain(ml.text);
    }
    return std::nullopt;
}

// Byte length of the first `n` scalars of `s`.
size_t prefix_bytes(std::string_view s, size_t n) {
    size_t pos = 0;
    for (size_t i = 0; i < n && pos < s.size(); ++i) decode_utf8(s, pos);
    return pos;
}

}  // namespace

std::string strip_emphasis(std::string_view text, char marker) {
    return replace_emphasis_pairs(text, std::string_view(&marker, 1), true, {}, {}, false);
}

std::string inline_to_plain(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    LinkFinder links(text);
    size_t pos = 0;
    while (auto link = links.next(pos)) {
        s.append(text.substr(pos, link->start - pos)).append(link->label);
        pos = link->end;
    }
    s.append(text.substr(pos));
    remove_all(s, "**");
    remove_all(s, "`");
    s = strip_emphasis(strip_emphasis(s, '*'), '_');
    return std::string(trim(s));
}

std::string markup_to_plain(std::string_view body, size_t max_chars) {
    std::string out;
    if (max_chars == 0) return out;
    size_t chars = 0;
    for (std::string_view line : markup_lines(body)) {
        auto piece = plain_piece(classify_markup_line(line), line);
        if (!piece) continue;
        if (!out.empty()) {
            out.push_back('\n');
            ++chars;
        }
        out.append(*piece);
        chars += scalar_count(*piece);
        if (chars > max_chars) break;
    }
    if (chars <= max_chars) return out;
    std::string cut(trim_end(std::string_view(out).substr(0, prefix_bytes(out, max_chars - 1))));
    return cut.append(kEllipsis);
}

std::optional<std::string> plain_line_text(std::string_view line) {
    MarkupLine ml = classify_markup_line(line);
    if (ml.kind == MarkupKind::Numbered) return inline_to_plain(trim(line));
    return plain_piece(ml, line);
}

std::string snippet_plain_text(std::string_view text) {
    std::string out;
    for (std::string_view line : markup_lines(text)) {
        auto piece = plain_line_text(line);
        if (!piece || piece->empty()) continue;
        if (!out.empty()) out.append(" \u00B7 ");
        out.append(*piece);
    }
    return out;
}

}  // namespace orvane::core
