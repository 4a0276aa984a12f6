#include <gtest/gtest.h>

#include "core/markup.hpp"

using namespace orvane::core;

namespace {

TEST(MarkupTitles, FirstLineAndRest) {
    struct Case {
        std::string_view body, first, rest;
    } cases[] = {
        {"\n  \n- [ ] \n## **Plan**\nx", "Plan", "x"},
        {"---\n[a](https://h.example)", "a", ""},
        {"\n\n", "", ""},
        {"# T\n\n  a\nb\n", "T", "a\nb"},
        {"only one line", "only one line", ""},
        {"**\n# \ntitle\r\n  - [x] a\r\n\r\n", "title", "- [x] a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_line_text(c.body), c.first) << c.body;
        EXPECT_EQ(split_note_title(c.body), c.rest) << c.body;
    }
}

TEST(MarkupTitles, CountsCheckboxes) {
    auto count = count_checkboxes("- [x] a\n- [ ] b\n-  [x] c");
    EXPECT_EQ(count.checked, 1u);
    EXPECT_EQ(count.total, 2u);
    count = count_checkboxes("");
    EXPECT_EQ(count.total, 0u);
}

TEST(MarkupTitles, TogglesCheckboxes) {
    struct Case {
        std::string_view body;
        uint32_t n;
        std::optional<std::string> want;
    } cases[] = {
        {"  * [X] done\n- [ ] next\n", 0, "  * [ ] done\n- [ ] next\n"},
        {"  * [X] done\n- [ ] next\n", 1, "  * [X] done\n- [x] next\n"},
        {"  * [X] done\n- [ ] next\n", 2, std::nullopt},
        {"- [ ]", 0, "- [x]"},
        {"- [x]  \t", 0, "- [ ]  \t"},
        {"a\r\n- [ ] b  \r\n\r\n", 0, "a\n- [x] b  \n\n"},
        {"\u3000- [ ] wide", 0, "\u3000- [x] wide"},
        {"-  [ ] a", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toggle_checkbox(c.body, c.n), c.want) << c.body << " #" << c.n;
}

TEST(MarkupTitles, SnippetMarksAndOwnLetters) {
    EXPECT_EQ(strip_snippet_marks("\x01" "a\x02 b\x01"), "a b");
    struct Case {
        std::string_view snippet, item, want;
    } cases[] = {
        {"…еще \x01" "елку\x02 сегодня", "Купить ещё ёлку сегодня", "…ещё \x01" "ёлку\x02 сегодня"},
        {"\x01" "Елка\x02 и еж…", "Ёлка и ёж колючий", "\x01" "Ёлка\x02 и ёж…"},
        {"…еж…", "и ёж тут", "…ёж…"},
        {"нет такого", "Ёлка", "нет такого"},
        {"…", "…", "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_snippet_text(c.snippet, c.item), c.want) << c.snippet;
}

TEST(MarkupTitles, StripsTitleFromSnippet) {
    struct Case {
        std::string_view snippet, title, want;
    } cases[] = {
        {"\x01Plan\x02 for \x01today\x02", " Plan ", "for \x01today\x02"},
        {"\x01Plan\x02 for \x01today\x02", "plan", "\x01Plan\x02 for \x01today\x02"},
        // ё and Ё fold to е and Е on both sides, and the rest compares as it stands: a title's Е
        // is no е. A title's Ё meets an е as well (‹Ёлка› strips ‹елка›).
        {"елка и шар", "Ёлка", "и шар"},
        {"\x01Елка\x02 и шар", "Ёлка", "и шар"},
        {"Ёлка и шар", "Ёлка", "и шар"},
        {"ёлка и шар", "ёлка", "и шар"},
        {"елка и шар", "ёлка", "и шар"},
        {"ёлка и шар", "Елка", "ёлка и шар"},
        {"ель и шар", "Ель", "ель и шар"},
        {"Ель и шар", "ель", "Ель и шар"},
        {"Ёлка и шар", "ёлка", "Ёлка и шар"},
        {"…Plan more", "Plan", "…Plan more"},
        {"Plan", "Plan", ""},
        {"Pla", "Plan", "Pla"},
        {"Plan \x01x", "Plan", "\x01x"},
        {"abc", "  ", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_snippet_title(c.snippet, c.title), c.want) << c.snippet;
}

}  // namespace
