// The core's Russian-to-English message table: fixed pairs in a fixed order (the order decides
// which template wins in translate_message), an exact lookup and the English counted words.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::app {

struct MessagePair {
    std::string_view russian;
    std::string_view english;
};

// The host named at the end of the "not a site address" refusal, in both languages.
inline constexpr std::string_view kExampleSiteHost = "youtube.com";

// Every row, in table order. Russian texts are unique; a row with placeholders carries the same
// names in both texts.
std::span<const MessagePair> message_table();

// Exact match on the bytes of the Russian text; built once per process, then read-only.
std::optional<std::string_view> lookup_english_message(std::string_view russian);

// The Russian text, or its English row when `english` (the Russian stays without one).
std::string message_in(bool english, std::string_view russian);

struct EnglishWordForms {
    std::string_view one;
    std::string_view other;
};

// English forms of a Russian counted word, keyed by its form for one ("жетон", "минуту").
std::optional<EnglishWordForms> english_word_forms(std::string_view russian_one);

// All rows of the word-form table, for tests and the counted-phrase rule.
std::span<const std::pair<std::string_view, EnglishWordForms>> english_word_form_table();

}  // namespace orvane::app
