#include <gtest/gtest.h>

#include "app/i18n/translate.hpp"

using namespace orvane::app;

TEST(I18nTranslate, ExactSplitTemplateAndMiss) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"ошибка базы данных", "database error"},
        {"ошибка базы данных: disk I/O error", "database error: disk I/O error"},
        {"сервер недоступен: ошибка базы данных: x", "server unreachable: ошибка базы данных: x"},
        {"2 ч 5 мин", "2 h 5 min"},
        {"3 ч", "3 h"},
        {"Компьютер спал", "The computer slept"},
        {"Компьютер спал 5 минут", "The computer slept for 5 минут"},  // captures stay untranslated
        {"focus_secs: нужно целое число", "focus_secs: an integer is required"},
        {"сервер ответил 404 Not Found", "the server replied 404 Not Found"},
        {"Не удалось открыть базу или подготовить приложение: нет места",
         "Could not open the database or prepare the app: нет места"},
        {"совсем неизвестный текст", "совсем неизвестный текст"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_message(true, c.text), c.want) << c.text;
        EXPECT_EQ(translate_message(false, c.text), c.text) << c.text;
    }
}

TEST(I18nTranslate, EmptyCaptureFailsTheRow) {
    EXPECT_EQ(translate_message(true, "Компьютер спал "), "Компьютер спал ");
    EXPECT_EQ(translate_message(true, " ч"), " ч");
    EXPECT_EQ(translate_message(true, "Серия : сгорит заморозка"), "Серия : сгорит заморозка");
}

TEST(I18nTranslate, NoBacktracking) {
    // The placeholder stops at the first " без телефона"; the tail then differs, and the row fails
    // even though a longer capture would have fitted.
    const char* doubled = "5 мин без телефона без телефона";
    EXPECT_EQ(translate_message(true, doubled), doubled);
    EXPECT_EQ(translate_message(true, "5 мин без телефона"), "5 мин without the phone");
}

TEST(I18nTranslate, FirstRowInTableOrderWins) {
    // "{title} и ещё {n}" stands before "{look} — впервые" and takes the text first.
    EXPECT_EQ(translate_message(true, "Чай и ещё 2 — впервые"), "Чай and 2 — впервые more");
    EXPECT_EQ(translate_message(true, "Чай — впервые"), "Чай — first time");
}

TEST(I18nTranslate, InsertedValuesAreNotRescanned) {
    EXPECT_EQ(translate_message(true, "неизвестная настройка: {key}"), "unknown setting: {key}");
    EXPECT_EQ(translate_message(true, "неизвестная настройка: {h}"), "unknown setting: {h}");
    EXPECT_EQ(translate_message(true, "{h} ч {m} мин"), "{h} h {m} min");
    EXPECT_EQ(translate_message(true, "провайдер отказал: {error} {0}"), "the provider refused: {error} {0}");
}

TEST(I18nTranslate, MatchTemplateCaptures) {
    std::vector<TemplateCapture> got;
    ASSERT_TRUE(match_template("«{title}»: {fact} из {next}", "«Чтение»: 3 из 5", got));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "title");
    EXPECT_EQ(got[0].value, "Чтение");
    EXPECT_EQ(got[2].value, "5");
    auto args = collect_format_args(got);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], (orvane::core::PlaceholderPair{"fact", "3"}));

    EXPECT_FALSE(match_template("{a}{b}", "xy", got));      // nothing separates the two
    EXPECT_FALSE(match_template("до {x}", "после 5", got));   // prefix differs
    EXPECT_FALSE(match_template("{x} ч", "5 ч!", got));      // tail differs
    EXPECT_TRUE(match_template("без мест", "без мест", got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(match_template("{x", "{x", got));           // a lone brace is no placeholder
}
