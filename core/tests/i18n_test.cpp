#include <gtest/gtest.h>
#include <unicode/plurrule.h>

#include <memory>

#include "core/i18n.hpp"

using namespace orvane::core;

TEST(I18n, LanguageCodes) {
    EXPECT_EQ(language_from_code(" en "), Language::English);
    EXPECT_EQ(language_from_code("ru"), Language::Russian);
    for (const char* bad : {"EN", "eng", "", "r u"}) EXPECT_FALSE(language_from_code(bad).has_value()) << bad;
}

TEST(I18n, PluralCategories) {
    struct Case {
        uint32_t n;
        PluralForm ru, en;
    } cases[] = {
        {0, PluralForm::many, PluralForm::many},  {1, PluralForm::one, PluralForm::one},
        {2, PluralForm::few, PluralForm::many},   {4, PluralForm::few, PluralForm::many},
        {5, PluralForm::many, PluralForm::many},  {11, PluralForm::many, PluralForm::many},
        {12, PluralForm::many, PluralForm::many}, {14, PluralForm::many, PluralForm::many},
        {21, PluralForm::one, PluralForm::many},  {22, PluralForm::few, PluralForm::many},
        {104, PluralForm::few, PluralForm::many}, {111, PluralForm::many, PluralForm::many},
        {1001, PluralForm::one, PluralForm::many},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plural_category(Language::Russian, c.n), c.ru) << c.n;
        EXPECT_EQ(plural_category(Language::English, c.n), c.en) << c.n;
    }
}

// CLDR's integer categories are one/few/many for Russian and one/other for English; "other"
// is our many.
TEST(I18n, PluralCategoriesAgreeWithIcu) {
    for (auto [lang, code] : {std::pair{Language::Russian, "ru"}, std::pair{Language::English, "en"}}) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(code), status));
        ASSERT_TRUE(U_SUCCESS(status)) << code;
        for (uint32_t n = 0; n <= 100000; ++n) {
            std::string cldr;
            rules->select(static_cast<int32_t>(n)).toUTF8String(cldr);
            PluralForm want = cldr == "one" ? PluralForm::one : cldr == "few" ? PluralForm::few : PluralForm::many;
            ASSERT_TRUE(cldr == "one" || cldr == "few" || cldr == "many" || cldr == "other") << cldr;
            ASSERT_EQ(plural_category(lang, n), want) << code << " " << n << " " << cldr;
        }
    }
}

TEST(I18n, FillPlaceholdersInOnePass) {
    struct Case {
        const char* tmpl;
        std::vector<PlaceholderPair> pairs;
        const char* want;
    } cases[] = {
        {"«{title}»: {fact} из {next}", {{"title", "Т"}, {"fact", "3"}, {"next", "5"}}, "«Т»: 3 из 5"},
        {"«{title}»: {fact} из {next}", {{"title", "Т"}, {"fact", "3"}}, "«Т»: 3 из {next}"},
        {"{a {b}", {{"b", "B"}}, "{a B"},
        {"{{x}}", {{"x", "X"}}, "{X}"},
        {"{}", {{"", "E"}}, "E"},
        {"{}", {{"x", "X"}}, "{}"},
        {"abc {name", {{"name", "N"}}, "abc {name"},
        {"}", {}, "}"},
        {"{v}", {{"v", "{next}"}, {"next", "5"}}, "{next}"},
        {"{v}", {{"v", "1"}, {"v", "2"}}, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, c.pairs), c.want) << c.tmpl;
}
