#include "core/i18n.hpp"
#include "core/months.hpp"

#include <cstring>

#include "core/text.hpp"

namespace orvane::core {

std::optional<Language> language_from_code(std::string_view code) {
    code = trim_white_space(code);
    if (code == "ru") return Language::Russian;
    if (code == "en") return Language::English;
    return std::nullopt;
}

std::string_view language_code(Language lang) { return lang == Language::English ? "en" : "ru"; }

PluralForm plural_category(Language lang, uint32_t n) {
    if (lang == Language::English) return n == 1 ? PluralForm::one : PluralForm::many;
    uint32_t m10 = n % 10, m100 = n % 100;
    if (m10 == 1 && m100 != 11) return PluralForm::one;
    if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return PluralForm::few;
    return PluralForm::many;
}

std::string_view plural_pick(Language lang, uint32_t n, std::string_view one, std::string_view few,
                             std::string_view many) {
    switch (plural_category(lang, n)) {
        case PluralForm::one: return one;
        case PluralForm::few: return few;
        case PluralForm::many: return many;
    }
    return many;
}

std::string fill_placeholders(std::string_view t, const PlaceholderPair* pairs, size_t count) {
    std::string out;
    out.reserve(t.size());
    size_t pos = 0;
    while (pos < t.size()) {
        size_t open = t.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(t.substr(pos));
            break;
        }
        out.append(t.substr(pos, open - pos));
        size_t close = t.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(t.substr(open));
            break;
        }
        std::string_view name = t.substr(open + 1, close - open - 1);
        const PlaceholderPair* match = nullptr;
        for (size_t i = 0; i < count; ++i) {
            if (pairs[i].first == name) {
                match = &pairs[i];
                break;
            }
        }
        if (match) {
            out.append(match->second);
            pos = close + 1;
        } else {
            out.push_back('{');
            pos = open + 1;
        }
    }
    return out;
}

std::string fill_placeholders(std::string_view tmpl, std::initializer_list<PlaceholderPair> pairs) {
    return fill_placeholders(tmpl, pairs.begin(), pairs.size());
}

std::string fill_placeholders(std::string_view tmpl, const std::vector<PlaceholderPair>& pairs) {
    return fill_placeholders(tmpl, pairs.data(), pairs.size());
}

namespace {
constexpr std::string_view kMonthsRu[12] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                            "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
constexpr std::string_view kMonthsEn[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
}  // namespace

std::string_view month_after_day(Language lang, unsigned month) {
    if (month < 1 || month > 12) return {};
    return (lang == Language::English ? kMonthsEn : kMonthsRu)[month - 1];
}

}  // namespace orvane::core
