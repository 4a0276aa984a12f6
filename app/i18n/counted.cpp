#include "app/i18n/counted.hpp"

#include <limits>

#include "app/i18n/messages.hpp"

namespace orvane::app {
namespace {

core::Language language_of(bool english) { return english ? core::Language::English : core::Language::Russian; }

// The message template in the chosen language; a row missing in English stays Russian.
std::string_view template_text(bool english, std::string_view russian) {
    if (english) {
        if (auto en = lookup_english_message(russian)) return *en;
    }
    return russian;
}

}  // namespace

core::PluralForm plural_category(bool english, uint64_t n) {
    // Both rules read only n == 1 and n mod 100, which 100 + n mod 100 keeps for wide counts.
    uint32_t narrow = n <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(n)
                                                                : static_cast<uint32_t>(100 + n % 100);
    return core::plural_category(language_of(english), narrow);
}

std::string_view counted_word(bool english, uint64_t n, std::string_view one, std::string_view few,
                              std::string_view many) {
    core::PluralForm form = plural_category(english, n);
    if (english) {
        if (auto forms = english_word_forms(one)) return form == core::PluralForm::one ? forms->one : forms->other;
        return form == core::PluralForm::one ? one : many;
    }
    switch (form) {
        case core::PluralForm::one: return one;
        case core::PluralForm::few: return few;
        case core::PluralForm::many: return many;
    }
    return many;
}

std::string format_counted(bool english, uint64_t n, std::string_view one, std::string_view few,
                           std::string_view many) {
    std::string out = std::to_string(n);
    out.push_back(' ');
    out.append(counted_word(english, n, one, few, many));
    return out;
}

std::string format_minutes(bool english, uint32_t minutes) {
    if (minutes < 60) return format_counted(english, minutes, "минуту", "минуты", "минут");
    std::string h = std::to_string(minutes / 60);
    if (minutes % 60 == 0) return core::fill_placeholders(template_text(english, "{h} ч"), {{"h", h}});
    std::string m = std::to_string(minutes % 60);
    return core::fill_placeholders(template_text(english, "{h} ч {m} мин"), {{"h", h}, {"m", m}});
}

std::string format_reward_amount(bool english, std::string_view kind, int64_t amount) {
    if (kind == "token") {
        uint64_t n = amount < 0 ? 0 : static_cast<uint64_t>(amount);
        std::string out = "+";
        out += format_counted(english, n, "жетон", "жетона", "жетонов");
        return out;
    }
    std::string out = "+";
    out += std::to_string(amount);
    out += " XP";
    return out;
}

}  // namespace orvane::app
