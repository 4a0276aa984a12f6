// Note bodies are typed by the user and arrive by sync, and their HTML goes straight into the
// note view. This target checks that any body renders without a crash into only the elements and
// attributes of the renderer's templates, well nested, with every other character escaped; the
// plain-text and check-box helpers run on the same input for crashes and their own invariants,
// and the remembering searches are compared with plain rescans written straight from the rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/markup.hpp"
#include "core/text.hpp"

using namespace orvane::core;

namespace {

[[noreturn]] void fail(const char* what, std::string_view html, size_t at) {
    std::fprintf(stderr, "markup check failed: %s at %zu\n%.*s\n", what, at, static_cast<int>(html.size()), html.data());
    std::abort();
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_safe_url(std::string_view url) {
    if (!(starts_with(url, "http://") && url.size() > 7) && !(starts_with(url, "https://") && url.size() > 8)) return false;
    for (char c : url)
        if (c == '"' || c == '<' || c == '>' || c == '\'' || c == ' ' || (c >= '\t' && c <= '\r')) return false;
    size_t pos = 0;
    while (pos < url.size())
        if (is_white_space(decode_utf8(url, pos))) return false;
    return true;
}

// The element name of an allowed tag (with "/" for a closing one), or empty when not allowed.
std::string element_of(std::string_view tag, uint32_t& next_check) {
    static constexpr std::string_view kPlain[] = {"p", "br", "ul", "ol", "li", "span", "h1", "h2", "h3",
                                                  "hr", "code", "strong", "em"};
    for (std::string_view name : kPlain) {
        if (tag == name) return std::string(name);
        if (tag.size() == name.size() + 1 && tag[0] == '/' && tag.substr(1) == name && name != "br" && name != "hr")
            return std::string(tag);
    }
    if (tag == "/a") return "/a";
    if (tag == "span class=\"box\"") return "span.box";
    for (std::string_view head : {std::string_view("li class=\"check\" data-n=\""), std::string_view("li class=\"check on\" data-n=\"")}) {
        if (!starts_with(tag, head)) continue;
        // Check items are numbered 0, 1, 2, ... across the whole body.
        if (tag.substr(head.size()) != std::to_string(next_check) + "\"") return {};
        ++next_check;
        return "li";
    }
    constexpr std::string_view kHref = "a href=\"", kData = "\" data-url=\"";
    if (starts_with(tag, kHref) && tag.back() == '"') {
        std::string_view rest = tag.substr(kHref.size(), tag.size() - kHref.size() - 1);
        size_t mid = rest.find(kData);
        if (mid == std::string_view::npos) return {};
        std::string_view href = rest.substr(0, mid), data = rest.substr(mid + kData.size());
        if (href == data && is_safe_url(href)) return "a";
    }
    return {};
}

void check_html(std::string_view html) {
    std::vector<std::string> open;
    uint32_t next_check = 0;
    for (size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '>' || c == '"' || c == '\'') fail("unescaped character", html, i);
        if (c == '&') {
            std::string_view rest = html.substr(i);
            if (!starts_with(rest, "&amp;") && !starts_with(rest, "&quot;") && !starts_with(rest, "&#39;") &&
                !starts_with(rest, "&lt;") && !starts_with(rest, "&gt;"))
                fail("bare ampersand", html, i);
            continue;
        }
        if (c != '<') continue;
        size_t end = html.find('>', i);
        if (end == std::string_view::npos) fail("unclosed tag", html, i);
        std::string_view tag = html.substr(i + 1, end - i - 1);
        std::string el = element_of(tag, next_check);
        if (el.empty()) fail("tag outside the templates", html, i);
        if (el == "span.box") {
            if (html.substr(end + 1, 7) != "</span>") fail("box not empty", html, i);
            end += 7;
        } else if (el[0] == '/') {
            if (open.empty() || open.back() != el.substr(1)) fail("misnested closing tag", html, i);
            open.pop_back();
        } else if (el != "br" && el != "hr") {
            if (el == "a")
                for (const auto& o : open)
                    if (o == "a") fail("link inside a link", html, i);
            open.push_back(el);
        }
        i = end;
    }
    if (!open.empty()) fail("unclosed element", html, html.size());
}

bool is_space(char32_t c) { return is_white_space(c); }

char32_t before(std::string_view s, size_t i) {
    if (i == 0) return 0;
    size_t start = i - 1;
    while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    char32_t c = decode_utf8(s, p);
    return p == i ? c : kReplacementChar;
}

char32_t at(std::string_view s, size_t i) { return i < s.size() ? decode_utf8(s, i) : 0; }

// The emphasis pass, rescanning for every opener.
std::string naive_pass(std::string_view s, std::string_view m, bool bounded) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t o = s.find(m, pos);
        if (o == std::string_view::npos) return out.append(s.substr(pos));
        size_t a = o + m.size();
        if ((bounded && is_letter_or_digit(before(s, o))) || a >= s.size() || is_space(at(s, a))) {
            out.append(s.substr(pos, a - pos));
            pos = a;
            continue;
        }
        size_t closer = std::string_view::npos;
        for (size_t k = s.find(m, a); k != std::string_view::npos; k = s.find(m, k + m.size())) {
            if (k == a || is_space(before(s, k))) continue;
            if (bounded && is_letter_or_digit(at(s, k + m.size()))) continue;
            closer = k;
            break;
        }
        if (closer == std::string_view::npos) {
            out.append(s.substr(pos, a - pos));
            pos = a;
            continue;
        }
        out.append(s.substr(pos, o - pos)).append("[").append(s.substr(a, closer - a)).append("]");
        pos = closer + m.size();
    }
}

// The link rule, with a fresh parenthesis scan for every candidate.
std::optional<MarkupLink> naive_link(std::string_view t) {
    for (size_t pos = 0;;) {
        size_t open = t.find('[', pos);
        if (open == std::string_view::npos) return std::nullopt;
        size_t close = t.find(']', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        pos = open + 1;
        if (close + 1 >= t.size() || t[close + 1] != '(') continue;
        size_t level = 0, paren = std::string_view::npos;
        for (size_t i = close + 2; i < t.size() && paren == std::string_view::npos; ++i) {
            if (t[i] == '(') ++level;
            else if (t[i] == ')' && level == 0) paren = i;
            else if (t[i] == ')') --level;
        }
        if (paren == std::string_view::npos) continue;
        std::string_view label = t.substr(open + 1, close - open - 1), url = t.substr(close + 2, paren - close - 2);
        bool scheme = (starts_with(url, "http://") && url.size() > 7) || (starts_with(url, "https://") && url.size() > 8);
        bool clean = url.find_first_of("<>\"") == std::string_view::npos;
        for (size_t p = 0; clean && p < url.size();) clean = !is_space(decode_utf8(url, p));
        if (!scheme || !clean || trim_white_space(label).empty() || label.find('[') != std::string_view::npos) continue;
        return MarkupLink{label, url, open, paren + 1};
    }
}

void check_searches(std::string_view text) {
    for (auto [m, bounded] : {std::pair{std::string_view("**"), false}, std::pair{std::string_view("*"), true},
                              std::pair{std::string_view("_"), true}})
        if (replace_emphasis_pairs(text, m, bounded, "[", "]", false) != naive_pass(text, m, bounded)) std::abort();

    LinkFinder links(text);
    BareUrlFinder bares(text);
    for (size_t pos = 0; pos <= text.size(); pos += 1 + pos / 8) {
        std::string_view rest = text.substr(pos);
        auto want = naive_link(rest);
        auto got = links.next(pos);
        if (want.has_value() != got.has_value()) std::abort();
        if (want && (want->start + pos != got->start || want->end + pos != got->end || want->label != got->label ||
                     want->url != got->url))
            std::abort();
        auto bare = bares.next(pos);
        size_t http = std::min(rest.find("http://"), rest.find("https://"));
        if (bare.has_value() != (http != std::string_view::npos)) std::abort();
        if (bare && bare->start != http + pos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    check_html(markup_to_html(body));
    check_searches(body);

    size_t max = size ? data[0] : 0;
    if (scalar_count(markup_to_plain(body, max)) > max) std::abort();

    CheckboxCount before = count_checkboxes(body);
    for (uint32_t n : {0u, before.total ? before.total - 1 : 0u, before.total}) {
        auto toggled = toggle_checkbox(body, n);
        if (toggled.has_value() != (n < before.total)) std::abort();
        if (!toggled) continue;
        CheckboxCount after = count_checkboxes(*toggled);
        if (after.total != before.total || (after.checked != before.checked + 1 && after.checked + 1 != before.checked))
            std::abort();
    }

    std::string_view head = body.substr(0, size / 2), tail = body.substr(size / 2);
    (void)first_line_text(body);
    (void)split_note_title(body);
    (void)snippet_plain_text(body);
    (void)restore_snippet_text(head, tail);
    (void)strip_snippet_title(tail, head);
    return 0;
}
