// The interface language, the plural rule and the placeholder filler that every text builder uses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::core {

enum class Language { Russian, English };
enum class PluralForm { one, few, many };

using PlaceholderPair = std::pair<std::string_view, std::string_view>;

// " en " -> English; only the exact codes "ru" and "en" after trimming.
std::optional<Language> language_from_code(std::string_view code);
std::string_view language_code(Language lang);

PluralForm plural_category(Language lang, uint32_t n);
// The form of a counted word: Russian takes one/few/many, English one/many (few unused).
std::string_view plural_pick(Language lang, uint32_t n, std::string_view one, std::string_view few,
                             std::string_view many);

// One left-to-right pass; inserted values are never rescanned; unmatched braces stay.
std::string fill_placeholders(std::string_view tmpl, std::initializer_list<PlaceholderPair> pairs);
std::string fill_placeholders(std::string_view tmpl, const std::vector<PlaceholderPair>& pairs);
std::string fill_placeholders(std::string_view tmpl, const PlaceholderPair* pairs, size_t count);

}  // namespace orvane::core
