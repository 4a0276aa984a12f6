#include <gtest/gtest.h>

#include "core/markup.hpp"
#include "core/text.hpp"

using namespace orvane::core;

namespace {

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

TEST(MarkupPlain, InlineText) {
    struct Case {
        std::string_view in, want;
    } cases[] = {
        {"see [site](https://h.example) **now** `code` a_b", "see site now code a_b"},
        {"[ a ](https://h.example)x", "a x"},
        {"**unpaired *and* _this_", "unpaired and this"},
        {"2*3*4 snake_case", "2*3*4 snake_case"},
        {"go https://h.example/x_y_ now", "go https://h.example/x_y_ now"},
        {"***", "*"},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_to_plain(c.in), c.want) << c.in;
    EXPECT_EQ(strip_emphasis("*a* 2*3*", '*'), "a 2*3*");
}

TEST(MarkupPlain, BodyText) {
    struct Case {
        std::string in;
        size_t max;
        std::string want;
    } cases[] = {
        {"# T\n\n- [x] **done**\n2. two", 100, "T\n☑ done\n2. two"},
        {"- [ ] a\n* b\n  12. c\n---\nd", 100, "☐ a\n• b\n12. c\nd"},
        {"x\n# ", 100, "x\n"},
        {"# \nx", 100, "x"},
        {"anything", 0, ""},
        {"ab cd", 4, "ab…"},
        {"abcd", 4, "abcd"},
        {repeat("a", 300), 180, repeat("a", 179) + "…"},
        // The limit counts characters, not bytes.
        {repeat("ж", 300), 180, repeat("ж", 179) + "…"},
        {repeat("ж", 180), 180, repeat("ж", 180)},
        // Lines after the one that crosses the limit are not read.
        {"aaaa\nbbbb\ncccc", 6, "aaaa…"},
    };
    for (const auto& c : cases) {
        std::string got = markup_to_plain(c.in, c.max);
        EXPECT_EQ(got, c.want) << c.in;
        EXPECT_LE(scalar_count(got), c.max) << c.in;
    }
}

TEST(MarkupPlain, SnippetLines) {
    EXPECT_EQ(snippet_plain_text("Title\n- [x] \x01milk\x02\n\n1. eggs"), "Title · ☑ \x01milk\x02 · 1. eggs");
    EXPECT_EQ(snippet_plain_text("---\n# \n**\n  3. **x**  "), "3. x");
    struct Case {
        std::string_view line;
        std::optional<std::string> want;
    } cases[] = {
        {"", std::nullopt},
        {"---", std::nullopt},
        {"# **H**", "H"},
        {"- [ ] a", "☐ a"},
        {"- [ ]", "☐ "},
        {"* b", "• b"},
        {"  10. *ten*  ", "10. ten"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_line_text(c.line), c.want) << c.line;
}

}  // namespace
