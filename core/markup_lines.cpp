// The grammar of note markup: lines and their kinds, links, bare addresses, code spans and the
// emphasis pairing rule shared by the HTML and plain renderers.
#include <unicode/uchar.h>

#include <cstring>

#include "core/markup.hpp"
#include "core/markup_scan.hpp"
#include "core/text.hpp"

namespace orvane::core {

using namespace markup_scan;

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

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
    std::string_view t = trim_start(line);
    if (trim_end(t).empty()) return {MarkupKind::Blank, 0, false, {}};
    if (trim_end(t) == "---") return {MarkupKind::HorizontalRule, 0, false, {}};
    static constexpr std::string_view kHeadings[] = {"# ", "## ", "### "};
    for (uint8_t level = 3; level >= 1; --level) {
        std::string_view marker = kHeadings[level - 1];
        if (starts_with(t, marker)) return {MarkupKind::Heading, level, false, trim(t.substr(marker.size()))};
    }
    if (starts_with(t, "- ") || starts_with(t, "* ")) {
        std::string_view r = trim_end(t.substr(2));
        if (r == "[ ]") return {MarkupKind::Check, 0, false, {}};
        if (r == "[x]" || r == "[X]") return {MarkupKind::Check, 0, true, {}};
        if (starts_with(r, "[ ] ")) return {MarkupKind::Check, 0, false, trim(r.substr(4))};
        if (starts_with(r, "[x] ") || starts_with(r, "[X] ")) return {MarkupKind::Check, 0, true, trim(r.substr(4))};
        return {MarkupKind::Bullet, 0, false, trim(r)};
    }
    size_t d = t.find(". ");
    if (d != std::string_view::npos && d > 0 &&
        t.substr(0, d).find_first_not_of("0123456789") == std::string_view::npos)
        return {MarkupKind::Numbered, 0, false, trim(t.substr(d + 2))};
    return {MarkupKind::Paragraph, 0, false, trim_end(t)};
}

size_t LinkFinder::closing_paren(size_t q) {
    if (text.size() < 512) {
        size_t level = 0;
        for (size_t i = q + 1; i < text.size(); ++i) {
            if (text[i] == '(') {
                ++level;
            } else if (text[i] == ')') {
                if (level == 0) return i;
                --level;
            }
        }
        return std::string_view::npos;
    }
    // Long lines take every match in one pass, so no candidate rescans to the end.
    if (paren_match.empty()) {
        if (text.size() >= UINT32_MAX) return std::string_view::npos;
        paren_match.assign(text.size(), UINT32_MAX);
        std::vector<uint32_t> open;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '(') {
                open.push_back(static_cast<uint32_t>(i));
            } else if (text[i] == ')' && !open.empty()) {
                paren_match[open.back()] = static_cast<uint32_t>(i);
                open.pop_back();
            }
        }
    }
    return paren_match[q] == UINT32_MAX ? std::string_view::npos : paren_match[q];
}

size_t LinkFinder::first_refused_char(size_t from) {
    // Addresses of later candidates start later, so the last answer holds while it lies ahead.
    if (refused_from <= from && refused_at >= from) return refused_at;
    refused_from = from;
    refused_at = text.size();
    for (size_t pos = from; pos < text.size();) {
        size_t start = pos;
        char32_t c = decode_utf8(text, pos);
        if (c == '<' || c == '>' || c == '"' || is_space(c)) {
            refused_at = start;
            break;
        }
    }
    return refused_at;
}

std::optional<MarkupLink> LinkFinder::next(size_t from) {
    if (searched && (!last || last->start >= from)) return last;
    searched = true;
    last.reset();
    for (size_t pos = from;;) {
        size_t open = text.find('[', pos);
        if (open == std::string_view::npos) return last;
        // No "]" lies between the previous "[" and its "]", so a later "[" before it shares it.
        if (close == std::string_view::npos || close < open) close = text.find(']', open + 1);
        if (close == std::string_view::npos) return last;
        pos = open + 1;
        if (close + 1 >= text.size() || text[close + 1] != '(') continue;
        size_t paren = closing_paren(close + 1);
        if (paren == std::string_view::npos) continue;
        std::string_view label = text.substr(open + 1, close - open - 1);
        if (label.find('[') != std::string_view::npos || trim(label).empty()) continue;
        std::string_view url = text.substr(close + 2, paren - close - 2);
        bool long_enough = (starts_with(url, "http://") && url.size() > 7) || (starts_with(url, "https://") && url.size() > 8);
        if (!long_enough || first_refused_char(close + 2) < paren) continue;
        last = MarkupLink{label, url, open, paren + 1};
        return last;
    }
}

std::optional<MarkupLink> find_link(std::string_view text) { return LinkFinder(text).next(0); }

std::optional<BareUrl> BareUrlFinder::next(size_t from) {
    if (searched && (!last || last->start >= from)) return last;
    searched = true;
    last.reset();
    // The first "http" followed by "://" or "s://"; one scan, whichever scheme it is.
    size_t start = from;
    for (;; ++start) {
        start = text.find("http", start);
        if (start == std::string_view::npos) return last;
        std::string_view rest = text.substr(start + 4);
        if (rest.starts_with("://") || rest.starts_with("s://")) break;
    }
    size_t end = start;
    while (end < text.size()) {
        char c = text[end];
        if (c == '"' || c == '<' || c == '>') break;
        size_t next = end;
        if (is_space(decode_utf8(text, next))) break;
        end = next;
    }
    std::string_view url = text.substr(start, end - start);
    while (size_t mark = trailing_mark_size(url)) url.remove_suffix(mark);
    last = BareUrl{start, start + url.size()};
    return last;
}

std::optional<BareUrl> find_bare_url(std::string_view text) { return BareUrlFinder(text).next(0); }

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

namespace {

// Whether a closer may stand at `k` depends on the opener only through the empty-content and
// nesting rules, so the first such marker seen from each search point is remembered: a line
// dense with unpaired markers stays linear instead of rescanning to its end for every opener.
struct CloserSearch {
    std::string_view s, marker;
    bool word_bounded;
    static constexpr uint32_t kUnknown = UINT32_MAX, kNone = UINT32_MAX - 1;
    std::vector<uint32_t> memo;  // by search point: the closer found from there, or kNone
    std::vector<size_t> path;

    bool may_close(size_t k) const {
        if (is_space(scalar_before(s, k))) return false;
        size_t next = k + marker.size();
        return !(word_bounded && next < s.size() && is_letter_or_digit(scalar_at(s, next)));
    }

    // The first marker that may close, among the non-overlapping ones found from `p` on.
    size_t first_from(size_t p) {
        // Short stretches, the usual case, are cheaper to rescan than to remember.
        const bool remember = s.size() >= 512 && s.size() < kNone;
        if (remember && memo.empty()) memo.assign(s.size() + 1, kUnknown);
        size_t result = std::string_view::npos;
        path.clear();
        for (size_t q = p; q <= s.size();) {
            if (remember && memo[q] != kUnknown) {
                result = memo[q] == kNone ? std::string_view::npos : memo[q];
                break;
            }
            if (remember) path.push_back(q);
            size_t k = s.find(marker, q);
            if (k == std::string_view::npos) break;
            if (may_close(k)) {
                result = k;
                break;
            }
            q = k + marker.size();
        }
        for (size_t q : path) memo[q] = result == std::string_view::npos ? kNone : static_cast<uint32_t>(result);
        return result;
    }
};

}  // namespace

std::string replace_emphasis_pairs(std::string_view s, std::string_view marker, bool word_bounded,
                                   std::string_view open, std::string_view close, bool keep_nested) {
    std::string out;
    out.reserve(s.size() + 16);
    const size_t ml = marker.size();
    CloserSearch closers{s, marker, word_bounded, {}, {}};
    size_t pos = 0;
    while (true) {
        size_t at = s.find(marker, pos);
        if (at == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        size_t after = at + ml;
        bool opener = !(word_bounded && is_letter_or_digit(scalar_before(s, at))) && after < s.size() &&
                      !is_space(scalar_at(s, after));
        size_t closer = std::string_view::npos;
        if (opener) {
            // A marker right after the opener would leave the content empty.
            closer = closers.first_from(s.substr(after, ml) == marker ? after + ml : after);
            while (keep_nested && closer != std::string_view::npos && !tags_balanced(s.substr(after, closer - after)))
                closer = closers.first_from(closer + ml);
        }
        if (closer == std::string_view::npos) {
            out.append(s.substr(pos, after - pos));
            pos = after;
            continue;
        }
        out.append(s.substr(pos, at - pos));
        out.append(open);
        out.append(s.substr(after, closer - after));
        out.append(close);
        pos = closer + ml;
    }
}

}  // namespace orvane::core
