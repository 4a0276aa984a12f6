#include <gtest/gtest.h>

#include "core/markup.hpp"

using namespace orvane::core;

namespace {

using Lines = std::vector<std::string_view>;

TEST(MarkupLines, CutAtLineFeeds) {
    struct Case {
        std::string_view body;
        Lines want;
    } cases[] = {
        {"", {}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a\rb\r"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(markup_lines(c.body), c.want) << c.body;
}

TEST(MarkupLines, ClassifiesKinds) {
    using K = MarkupKind;
    struct Case {
        std::string_view line;
        K kind;
        std::string_view text;
        uint8_t level = 0;
        bool checked = false;
    } cases[] = {
        {"", K::Blank, ""},
        {" \t\u00A0\u3000", K::Blank, ""},
        {"  ---  ", K::HorizontalRule, ""},
        {"---x", K::Paragraph, "---x"},
        {"----", K::Paragraph, "----"},
        {"   # Title  ", K::Heading, "Title", 1},
        {"##   Two ", K::Heading, "Two", 2},
        {"### Three", K::Heading, "Three", 3},
        {"#### x", K::Paragraph, "#### x"},
        {"## ", K::Heading, "", 2},
        {"##", K::Paragraph, "##"},
        {"#Title", K::Paragraph, "#Title"},
        {"* [X]", K::Check, "", 0, true},
        {"- [ ]", K::Check, "", 0, false},
        {"- [x] done", K::Check, "done", 0, true},
        {"  - [ ]  a  ", K::Check, "a", 0, false},
        {"- [X] b", K::Check, "b", 0, true},
        {"- ", K::Bullet, ""},
        {"-", K::Paragraph, "-"},
        {"* item  ", K::Bullet, "item"},
        {"-  [ ] a", K::Bullet, "[ ] a"},
        {"- [ ]a", K::Bullet, "[ ]a"},
        {"- [y] a", K::Bullet, "[y] a"},
        {"+ a", K::Paragraph, "+ a"},
        {"- - -", K::Bullet, "- -"},
        {"10. ten", K::Numbered, "ten"},
        {"  3.   three ", K::Numbered, "three"},
        {"1. 2. x", K::Numbered, "2. x"},
        {"1.5 kg", K::Paragraph, "1.5 kg"},
        {"x1. x", K::Paragraph, "x1. x"},
        {"1.x", K::Paragraph, "1.x"},
        {". x", K::Paragraph, ". x"},
        {"1a. x", K::Paragraph, "1a. x"},
        {"\u0661. x", K::Paragraph, "\u0661. x"},  // Arabic-Indic one: ASCII digits only
        {"  plain text  ", K::Paragraph, "plain text"},
    };
    for (const auto& c : cases) {
        MarkupLine got = classify_markup_line(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.text, c.text) << c.line;
        EXPECT_EQ(got.level, c.level) << c.line;
        EXPECT_EQ(got.checked, c.checked) << c.line;
    }
}

TEST(MarkupLines, FindsWellFormedLinks) {
    for (std::string_view none : {"[ ](http://h.example)", "[a](http://)", "[a](https://)", "[a](http://h.example y)",
                                  "[a] (http://h.example)", "[a](ftp://h.example)", "[a](javascript:alert(1))",
                                  "[a](http://h.example/\"x)", "[a](http://h.example/<b>)", "[a](http://h\u00A0x)",
                                  "[a](http://h.example", "[a", "plain", "[a]"})
        EXPECT_FALSE(find_link(none).has_value()) << none;

    struct Case {
        std::string_view text, label, url;
        size_t start, end;
    } cases[] = {
        {"x [b](https://h.example/s) y", "b", "https://h.example/s", 2, 26},
        {"[a[b](http://h.example)", "b", "http://h.example", 2, 23},
        {"[w](https://h.example/a_(b))", "w", "https://h.example/a_(b)", 0, 28},
        {"[x] [ y ](http://h)", " y ", "http://h", 4, 19},
        {"[a](b) [c](https://h.example)", "c", "https://h.example", 7, 29},
    };
    for (const auto& c : cases) {
        auto link = find_link(c.text);
        ASSERT_TRUE(link.has_value()) << c.text;
        EXPECT_EQ(link->label, c.label) << c.text;
        EXPECT_EQ(link->url, c.url) << c.text;
        EXPECT_EQ(link->start, c.start) << c.text;
        EXPECT_EQ(link->end, c.end) << c.text;
    }
}

TEST(MarkupLines, FindsBareAddressesWithoutTrailingPunctuation) {
    struct Case {
        std::string_view text, url;
    } cases[] = {
        {"(see https://h.example/c).", "https://h.example/c"},
        {"go to https://h.example/z?, now", "https://h.example/z"},
        {"<https://h.example>", "https://h.example"},
        {"http://h.example/\u00BB'", "http://h.example/"},
        {"\"http://h.example/q\"", "http://h.example/q"},
        {"a https://b.example http://c.example", "https://b.example"},
        {"x http://h.example\u3000y", "http://h.example"},
        {"http://.", "http://"},
        {"(http://h.example/a_(b))", "http://h.example/a_(b"},
    };
    for (const auto& c : cases) {
        auto bare = find_bare_url(c.text);
        ASSERT_TRUE(bare.has_value()) << c.text;
        EXPECT_EQ(c.text.substr(bare->start, bare->end - bare->start), c.url) << c.text;
    }
    EXPECT_FALSE(find_bare_url("HTTP://h.example and ftp://x").has_value());
    EXPECT_TRUE(is_scheme_only("http://"));
    EXPECT_FALSE(is_scheme_only("http://h"));
}

TEST(MarkupLines, CutsCodeSpans) {
    struct Case {
        std::string_view text;
        std::vector<InlinePiece> want;
    } cases[] = {
        {"a `b` c", {{"a ", false, false}, {"b", true, false}, {" c", false, false}}},
        {"a `b", {{"a ", false, false}, {"b", false, true}}},
        {"``", {{"", false, false}, {"", true, false}, {"", false, false}}},
        {"x", {{"x", false, false}}},
        {"`a`b`", {{"", false, false}, {"a", true, false}, {"b", false, false}, {"", false, true}}},
    };
    for (const auto& c : cases) {
        auto got = split_code_spans(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.text << " #" << i;
            EXPECT_EQ(got[i].code, c.want[i].code) << c.text << " #" << i;
            EXPECT_EQ(got[i].after_backtick, c.want[i].after_backtick) << c.text << " #" << i;
        }
    }
}

TEST(MarkupLines, PairsEmphasisMarkers) {
    struct Case {
        std::string_view text, marker;
        bool bounded;
        std::string_view want;
    } cases[] = {
        {"snake_case_name", "_", true, "snake_case_name"},
        {"2*3*4", "*", true, "2*3*4"},
        {"a * b *", "*", true, "a * b *"},
        {"a**b**c", "**", false, "a[b]c"},
        {"*a*", "*", true, "[a]"},
        {"_a_", "_", true, "[a]"},
        {"****", "**", false, "****"},
        {"**a **b** c**", "**", false, "[a **b] c**"},
        {"*a*b*", "*", true, "[a*b]"},
        {"x *a* *b*", "*", true, "x [a] [b]"},
        // Word boundaries follow Unicode classes, not ASCII ones.
        {"слово_с_подчёркиванием", "_", true, "слово_с_подчёркиванием"},
        {"_привет_", "_", true, "[привет]"},
        {"\u0663*x*", "*", true, "\u0663*x*"},  // Nd before the opener
        {"\u216B*x*", "*", true, "\u216B*x*"},  // Nl
        {"\u00BD*x*", "*", true, "\u00BD*x*"},  // No
        {"*x*\u00B2", "*", true, "*x*\u00B2"},  // No after the closer
        {"«*x*»", "*", true, "«[x]»"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_emphasis_pairs(c.text, c.marker, c.bounded, "[", "]", false), c.want) << c.text;
}

}  // namespace
