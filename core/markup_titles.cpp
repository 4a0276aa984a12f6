// Helpers over whole note bodies: the visible first line and the rest, check boxes, and the
// clean-up of full-text snippets before they are shown.
#include "core/markup.hpp"
#include "core/markup_scan.hpp"
#include "core/text.hpp"

namespace orvane::core {

using namespace markup_scan;

namespace {

constexpr char32_t kMarkStart = 0x0001;
constexpr char32_t kMarkEnd = 0x0002;

std::string visible_text(std::string_view line) {
    MarkupLine ml = classify_markup_line(line);
    return inline_to_plain(ml.text);  // Blank and HorizontalRule carry no text
}

// The index folds ё to е and Ё to Е, so letters compare folded so on both sides, case and all. A
// title's Ё, which the index shows as Е, meets an е as well, as one typed by hand.
char32_t fold_yo_letter(char32_t c) { return c == U'ё' ? U'е' : c == U'Ё' ? U'Е' : c; }
bool title_letter_matches(char32_t in_snippet, char32_t in_title) {
    const char32_t s = fold_yo_letter(in_snippet);
    return s == fold_yo_letter(in_title) || (in_title == U'Ё' && s == U'е');
}

// The index folds ё and Ё; both pairs have the same UTF-8 length, so offsets survive.

std::string fold_yo(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '\xD1' && out[i + 1] == '\x91') out[i] = '\xD0', out[i + 1] = '\xB5';
        else if (out[i] == '\xD0' && out[i + 1] == '\x81') out[i + 1] = '\x95';
    }
    return out;
}

bool is_mark(char32_t c) { return c == kMarkStart || c == kMarkEnd; }

std::string join_lines(const std::vector<std::string_view>& lines, size_t from) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        if (i > from) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace

std::string first_line_text(std::string_view body) {
    for (std::string_view line : markup_lines(body)) {
        std::string text = visible_text(line);
        if (!text.empty()) return text;
    }
    return {};
}

std::string split_note_title(std::string_view body) {
    auto lines = markup_lines(body);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!visible_text(lines[i]).empty()) return std::string(trim(join_lines(lines, i + 1)));
    }
    return {};
}

CheckboxCount count_checkboxes(std::string_view body) {
    CheckboxCount count;
    for (std::string_view line : markup_lines(body)) {
        MarkupLine ml = classify_markup_line(line);
        if (ml.kind != MarkupKind::Check) continue;
        ++count.total;
        if (ml.checked) ++count.checked;
    }
    return count;
}

std::optional<std::string> toggle_checkbox(std::string_view body, uint32_t n) {
    auto lines = markup_lines(body);
    uint32_t seen = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        MarkupLine ml = classify_markup_line(lines[i]);
        if (ml.kind != MarkupKind::Check || seen++ != n) continue;
        // Indentation, then the two-character list marker, then the three-character box.
        size_t box = lines[i].size() - trim_start(lines[i]).size() + 2;
        std::string line(lines[i]);
        line.replace(box, 3, ml.checked ? "[ ]" : "[x]");
        lines[i] = line;
        std::string out = join_lines(lines, 0);
        if (!body.empty() && body.back() == '\n') out.push_back('\n');
        return out;
    }
    return std::nullopt;
}

std::string strip_snippet_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\x01' && c != '\x02') out.push_back(c);
    return out;
}

std::string restore_snippet_text(std::string_view snippet, std::string_view item_text) {
    const std::string folded = fold_yo(item_text);
    const std::string t = strip_snippet_marks(snippet);
    const size_t count = scalar_count(t);
    const bool starts = t.starts_with(kEllipsis), ends = t.ends_with(kEllipsis);
    struct Framing {
        bool lead, trail;
    };
    for (Framing f : {Framing{false, false}, Framing{true, false}, Framing{false, true}, Framing{true, true}}) {
        if ((f.lead && !starts) || (f.trail && !ends)) continue;
        size_t from = f.lead ? kEllipsis.size() : 0;
        size_t to = t.size() - (f.trail ? kEllipsis.size() : 0);
        if (to <= from) continue;
        size_t o = folded.find(std::string_view(t).substr(from, to - from));
        if (o == std::string::npos) continue;

        std::string out;
        out.reserve(snippet.size());
        size_t pos = 0, u = o, k = 0;
        while (pos < snippet.size()) {
            size_t start = pos;
            char32_t c = decode_utf8(snippet, pos);
            std::string_view own = snippet.substr(start, pos - start);
            if (!is_mark(c)) {
                bool framing = (f.lead && k == 0) || (f.trail && k + 1 == count);
                if (!framing && u < item_text.size()) {
                    size_t u_start = u;
                    decode_utf8(item_text, u);
                    own = item_text.substr(u_start, u - u_start);
                }
                ++k;
            }
            out.append(own);
        }
        return out;
    }
    return std::string(snippet);
}

std::string strip_snippet_title(std::string_view snippet, std::string_view title) {
    std::string_view tt = trim(title);
    if (tt.empty()) return std::string(snippet);
    size_t pos = 0, tpos = 0;
    while (tpos < tt.size()) {
        char32_t c;
        do {
            if (pos >= snippet.size()) return std::string(snippet);
            c = decode_utf8(snippet, pos);
        } while (is_mark(c));
        if (!title_letter_matches(c, decode_utf8(tt, tpos))) return std::string(snippet);
    }
    while (pos < snippet.size()) {
        size_t next = pos;
        char32_t c = decode_utf8(snippet, next);
        if (!is_space(c) && c != kMarkEnd) break;
        pos = next;
    }
    return std::string(snippet.substr(pos));
}

}  // namespace orvane::core
