#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>

#include "app/i18n/counted.hpp"

using namespace orvane::app;
using orvane::core::PluralForm;

TEST(I18nCounted, FormatMinutes) {
    struct Case {
        uint32_t minutes;
        const char* ru;
        const char* en;
    } cases[] = {
        {0, "0 минут", "0 minutes"},       {1, "1 минуту", "1 minute"},       {2, "2 минуты", "2 minutes"},
        {11, "11 минут", "11 minutes"},    {21, "21 минуту", "21 minutes"},   {59, "59 минут", "59 minutes"},
        {60, "1 ч", "1 h"},                {61, "1 ч 1 мин", "1 h 1 min"},    {125, "2 ч 5 мин", "2 h 5 min"},
        {1440, "24 ч", "24 h"},
        {4294967295u, "71582788 ч 15 мин", "71582788 h 15 min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_minutes(false, c.minutes), c.ru) << c.minutes;
        EXPECT_EQ(format_minutes(true, c.minutes), c.en) << c.minutes;
    }
}

TEST(I18nCounted, FormatRewardAmount) {
    struct Case {
        const char* kind;
        int64_t amount;
        const char* ru;
        const char* en;
    } cases[] = {
        {"token", 1, "+1 жетон", "+1 token"},
        {"token", 3, "+3 жетона", "+3 tokens"},
        {"token", 5, "+5 жетонов", "+5 tokens"},
        {"token", 0, "+0 жетонов", "+0 tokens"},
        {"token", -2, "+0 жетонов", "+0 tokens"},
        {"token", INT64_MAX, "+9223372036854775807 жетонов", "+9223372036854775807 tokens"},
        {"xp", 15, "+15 XP", "+15 XP"},
        {"Token", 2, "+2 XP", "+2 XP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_reward_amount(false, c.kind, c.amount), c.ru) << c.kind << c.amount;
        EXPECT_EQ(format_reward_amount(true, c.kind, c.amount), c.en) << c.kind << c.amount;
    }
}

TEST(I18nCounted, CountedPhrase) {
    EXPECT_EQ(format_counted(false, 22, "отрезок", "отрезка", "отрезков"), "22 отрезка");
    EXPECT_EQ(format_counted(true, 1, "отрезок", "отрезка", "отрезков"), "1 focus block");
    EXPECT_EQ(format_counted(true, 21, "отрезок", "отрезка", "отрезков"), "21 focus blocks");
    // A word without English forms keeps its Russian one form for 1 and its many form otherwise.
    EXPECT_EQ(format_counted(true, 1, "полено", "полена", "поленьев"), "1 полено");
    EXPECT_EQ(format_counted(true, 3, "полено", "полена", "поленьев"), "3 поленьев");
}

TEST(I18nCounted, WideCountsKeepTheirCategory) {
    EXPECT_EQ(plural_category(false, 4294967297ull), PluralForm::many);  // ...97
    EXPECT_EQ(plural_category(false, 4294967301ull), PluralForm::one);   // ...01
    EXPECT_EQ(plural_category(false, 4294967303ull), PluralForm::few);   // ...03
    EXPECT_EQ(plural_category(false, 4294967311ull), PluralForm::many);  // ...11
    EXPECT_EQ(plural_category(true, 4294967297ull), PluralForm::many);
    EXPECT_EQ(plural_category(true, 1), PluralForm::one);
}

// ICU's CLDR rules are the outside reference: English one/other, Russian one/few/many.
TEST(I18nCounted, PluralCategoriesMatchCldr) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> ru(icu::PluralRules::forLocale(icu::Locale("ru"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    std::unique_ptr<icu::PluralRules> en(icu::PluralRules::forLocale(icu::Locale("en"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    auto keyword = [](const icu::PluralRules& rules, uint64_t n) {
        std::string out;
        rules.select(static_cast<double>(n)).toUTF8String(out);
        return out;
    };
    auto name = [](PluralForm f, bool english) -> std::string {
        if (f == PluralForm::one) return "one";
        if (english) return f == PluralForm::many ? "other" : "few?";
        return f == PluralForm::few ? "few" : "many";
    };
    std::vector<uint64_t> counts;
    for (uint64_t n = 0; n <= 1200; ++n) counts.push_back(n);
    for (uint64_t n : {4294967295ull, 4294967296ull, 4294967301ull, 4294967302ull, 4294967311ull, 1000000000021ull})
        counts.push_back(n);
    for (uint64_t n : counts) {
        EXPECT_EQ(name(plural_category(false, n), false), keyword(*ru, n)) << n;
        EXPECT_EQ(name(plural_category(true, n), true), keyword(*en, n)) << n;
    }
}
