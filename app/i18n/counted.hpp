// Counted words ("5 минут", "1 token") and the two amount texts built from them: durations in
// minutes and reward amounts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/i18n.hpp"

namespace orvane::app {

// The plural category by the English flag; counts above 32 bits keep their category.
core::PluralForm plural_category(bool english, uint64_t n);

// The word for n: Russian by category; English from the word-form table keyed by the Russian
// one form, and without a row the Russian one form for 1 and the many form otherwise.
std::string_view counted_word(bool english, uint64_t n, std::string_view one, std::string_view few,
                              std::string_view many);

// "{n} {word}".
std::string format_counted(bool english, uint64_t n, std::string_view one, std::string_view few,
                           std::string_view many);

// "1 ч 5 мин", "2 ч", "59 минут" and their English forms.
std::string format_minutes(bool english, uint32_t minutes);

// Kind "token": "+3 жетона" / "+3 tokens", negative amounts as 0; any other kind: "+15 XP".
std::string format_reward_amount(bool english, std::string_view kind, int64_t amount);

}  // namespace orvane::app
