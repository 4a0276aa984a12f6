// The grammar of note markup: lines and their kinds, links, bare addresses, code spans and the
// emphasis pairing rule shared by the HTML and plain renderers.
#include <unicode/uchar.h>

#include <cstring>

#include "core/markup.hpp"
#include "core/text.hpp"

namespace orvane::core {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The scalar that ends just before `pos`; U+FFFD for malformed bytes, 0 at the start.
char32_t scalar_before(std::string_view s, size_t pos) {
    if (pos == 0) return 0;
    auto b = static_cast<unsigned char>(s[pos - 1]);
    if (b < 0x80) return b;
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    char32_t c = decode_utf8(s, p);
    return p == pos ? c : kReplacementChar;
}

// The scalar that starts at `pos`; 0 at the end (callers test `pos < size` where it matters).
char32_t scalar_at(std::string_view s, size_t pos) {
    if (pos >= s.size()) return 0;
    return decode_utf8(s, pos);
}

bool has_white_space(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size())
        if (is_white_space(decode_utf8(s, pos))) return true;
    return false;
}

bool is_acceptable_url(std::string_view url) {
    bool long_enough = (starts_with(url, "http://") && url.size() > 7) || (starts_with(url, "https://") && url.size() > 8);
    return long_enough && url.find_first_of("<>\"") == std::string_view::npos && !has_white_space(url);
}

// Offset of the ")" that closes a "(" just before `from`, nesting included.
std::optional<size_t> matching_paren(std::string_view s, size_t from) {
    size_t level = 0;
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] == '(') {
            ++level;
        } else if (s[i] == ')') {
            if (level == 0) return i;
            --level;
        }
    }
    return std::nullopt;
}

// Byte length of the punctuation mark that ends `s` and is not part of a bare address, or 0.
size_t trailing_mark_size(std::string_view s) {
    if (s.empty()) return 0;
    if (s.size() >= 2 && s.substr(s.size() - 2) == "\u00BB") return 2;
    return s.back() != '\0' && std::strchr(".,;:!?)'", s.back()) ? 1 : 0;
}

// Depth of tags never drops below zero and ends at zero: the content is one well-nested run.
bool tags_balanced(std::string_view s) {
    long depth = 0;
    for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
        if (i + 1 < s.size() && s[i + 1] == '/') {
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return depth == 0;
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string_view> markup_lines(std::string_view body) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t lf = body.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines.push_back(body.substr(pos));
            break;
        }
        size_t end = (lf > pos && body[lf - 1] == '\r') ? lf - 1 : lf;
        lines.push_back(body.substr(pos, end - pos));
        pos = lf + 1;
    }
    return lines;
}

MarkupLine classify_markup_line(std::string_view line) {
    std::string_view t = trim_white_space_start(line);
    if (trim_white_space_end(t).empty()) return {MarkupKind::Blank, 0, false, {}};
    if (trim_white_space_end(t) == "---") return {MarkupKind::HorizontalRule, 0, false, {}};
    static constexpr std::string_view kHeadings[] = {"# ", "## ", "### "};
    for (uint8_t level = 3; level >= 1; --level) {
        std::string_view marker = kHeadings[level - 1];
        if (starts_with(t, marker)) return {MarkupKind::Heading, level, false, trim_white_space(t.substr(marker.size()))};
    }
    if (starts_with(t, "- ") || starts_with(t, "* ")) {
        std::string_view r = trim_white_space_end(t.substr(2));
        if (r == "[ ]") return {MarkupKind::Check, 0, false, {}};
        if (r == "[x]" || r == "[X]") return {MarkupKind::Check, 0, true, {}};
        if (starts_with(r, "[ ] ")) return {MarkupKind::Check, 0, false, trim_white_space(r.substr(4))};
        if (starts_with(r, "[x] ") || starts_with(r, "[X] ")) return {MarkupKind::Check, 0, true, trim_white_space(r.substr(4))};
        return {MarkupKind::Bullet, 0, false, trim_white_space(r)};
    }
    size_t d = t.find(". ");
    if (d != std::string_view::npos && d > 0 &&
        t.substr(0, d).find_first_not_of("0123456789") == std::string_view::npos)
        return {MarkupKind::Numbered, 0, false, trim_white_space(t.substr(d + 2))};
    return {MarkupKind::Paragraph, 0, false, trim_white_space_end(t)};
}

std::optional<MarkupLink> find_link(std::string_view text) {
    size_t pos = 0;
    while (true) {
        size_t open = text.find('[', pos);
        if (open == std::string_view::npos) return std::nullopt;
        size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        pos = open + 1;
        if (close + 1 >= text.size() || text[close + 1] != '(') continue;
        auto paren = matching_paren(text, close + 2);
        if (!paren) continue;
        std::string_view label = text.substr(open + 1, close - open - 1);
        std::string_view url = text.substr(close + 2, *paren - close - 2);
        if (!is_acceptable_url(url)) continue;
        if (trim_white_space(label).empty() || label.find('[') != std::string_view::npos) continue;
        return MarkupLink{label, url, open, *paren + 1};
    }
}

std::optional<BareUrl> find_bare_url(std::string_view text) {
    size_t start = std::min(text.find("http://"), text.find("https://"));
    if (start == std::string_view::npos) return std::nullopt;
    size_t end = start;
    while (end < text.size()) {
        char c = text[end];
        if (c == '"' || c == '<' || c == '>') break;
        size_t next = end;
        if (is_white_space(decode_utf8(text, next))) break;
        end = next;
    }
    std::string_view url = text.substr(start, end - start);
    while (size_t mark = trailing_mark_size(url)) url.remove_suffix(mark);
    return BareUrl{start, start + url.size()};
}

bool is_scheme_only(std::string_view url) { return url.size() >= 3 && url.substr(url.size() - 3) == "://"; }

std::vector<InlinePiece> split_code_spans(std::string_view text) {
    std::vector<InlinePiece> pieces;
    size_t pos = 0;
    bool code = false;
    while (true) {
        size_t tick = text.find('`', pos);
        if (tick == std::string_view::npos) {
            // An odd number of backticks leaves the last piece unclosed: normal text after a literal tick.
            pieces.push_back({text.substr(pos), false, code});
            return pieces;
        }
        pieces.push_back({text.substr(pos, tick - pos), code, false});
        code = !code;
        pos = tick + 1;
    }
}

std::string replace_emphasis_pairs(std::string_view s, std::string_view marker, bool word_bounded,
                                   std::string_view open, std::string_view close, bool keep_nested) {
    std::string out;
    out.reserve(s.size() + 16);
    const size_t ml = marker.size();
    size_t pos = 0;
    while (true) {
        size_t at = s.find(marker, pos);
        if (at == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        size_t after = at + ml;
        bool opener = !(word_bounded && is_letter_or_digit(scalar_before(s, at))) && after < s.size() &&
                      !is_white_space(scalar_at(s, after));
        std::optional<size_t> closer;
        if (opener) {
            for (size_t k = s.find(marker, after); k != std::string_view::npos; k = s.find(marker, k + ml)) {
                if (k == after || is_white_space(scalar_before(s, k))) continue;
                if (word_bounded && k + ml < s.size() && is_letter_or_digit(scalar_at(s, k + ml))) continue;
                if (keep_nested && !tags_balanced(s.substr(after, k - after))) continue;
                closer = k;
                break;
            }
        }
        if (!closer) {
            out.append(s.substr(pos, after - pos));
            pos = after;
            continue;
        }
        out.append(s.substr(pos, at - pos));
        out.append(open);
        out.append(s.substr(after, *closer - after));
        out.append(close);
        pos = *closer + ml;
    }
}

}  // namespace orvane::core
