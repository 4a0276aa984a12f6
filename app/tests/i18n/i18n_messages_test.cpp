#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <set>
#include <string>

#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/tests/support/build_paths.hpp"
#include "core/i18n.hpp"

using namespace orvane::app;

namespace {

std::multiset<std::string> placeholder_names(std::string_view text) {
    std::multiset<std::string> names;
    static const std::regex re(R"(\{([^}]*)\})");
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

bool braces_pair_up(std::string_view text) {
    bool open = false;
    for (char c : text) {
        if (c == '{') {
            if (open) return false;
            open = true;
        } else if (c == '}') {
            if (!open) return false;
            open = false;
        }
    }
    return !open;
}

bool has_cyrillic(std::string_view text) {
    // Cyrillic letters are U+0400..U+04FF: lead bytes 0xD0..0xD3 in UTF-8.
    for (unsigned char c : text)
        if (c >= 0xD0 && c <= 0xD3) return true;
    return false;
}

}  // namespace

TEST(I18nMessages, TableShapeAndOrder) {
    auto table = message_table();
    // 500 rows plus the https refusal, the internal error, the sync's own three failures and
    // the shared action's changed account, the refusals answered with fixed texts, and the
    // notice of a desktop whose window in front cannot be read yet
    ASSERT_EQ(table.size(), 518u);
    EXPECT_EQ(table.front().russian, "Выберите время от 15 минут до 12 часов");
    EXPECT_EQ(table[73].russian, "ошибка базы данных");
    EXPECT_EQ(table[497].russian, "«Лурвен» не запустился");
    EXPECT_EQ(table[499].russian,
              "Не удалось открыть базу или подготовить приложение: {error}\n\nПодробности — в файле {log}");
    EXPECT_EQ(table[499].english, "Could not open the database or prepare the app: {error}\n\nDetails are in {log}");
    EXPECT_EQ(table[500].russian, "{key}: адрес должен начинаться с https://");
    EXPECT_EQ(table[500].english, "{key}: the address must start with https://");
    EXPECT_EQ(table[501].russian, "внутренняя ошибка");
    EXPECT_EQ(table[501].english, "internal error");
}

TEST(I18nMessages, RowsAreUniqueTranslatedAndKeepTheirPlaceholders) {
    std::set<std::string_view> seen;
    size_t with_placeholders = 0;
    for (const auto& row : message_table()) {
        EXPECT_TRUE(seen.insert(row.russian).second) << "duplicate: " << row.russian;
        EXPECT_FALSE(row.english.empty()) << row.russian;
        EXPECT_FALSE(has_cyrillic(row.english)) << row.russian << " -> " << row.english;
        EXPECT_TRUE(braces_pair_up(row.russian)) << row.russian;
        EXPECT_TRUE(braces_pair_up(row.english)) << row.english;
        EXPECT_EQ(placeholder_names(row.russian), placeholder_names(row.english)) << row.russian;
        if (row.russian.find('{') != std::string_view::npos) ++with_placeholders;
    }
    EXPECT_EQ(with_placeholders, 125u);
}

TEST(I18nMessages, TextsSpeakOfThisSystem) {
    for (const auto& row : message_table()) {
        for (std::string_view word : {"Windows", "«Пуск»", "реестр", "registry", "Start menu"}) {
            EXPECT_EQ(row.russian.find(word), std::string_view::npos) << row.russian;
            EXPECT_EQ(row.english.find(word), std::string_view::npos) << row.english;
        }
    }
    EXPECT_EQ(lookup_english_message("не удалось открыть запись автозапуска"), "could not open the autostart entry");
    EXPECT_EQ(lookup_english_message("не найдена папка меню приложений"), "the applications menu folder was not found");
    std::string site_ru = "«{pattern}» не похоже на адрес сайта — укажите хост, например " + std::string(kExampleSiteHost);
    std::string site_en = "“{pattern}” doesn't look like a site address — enter a host, e.g. " + std::string(kExampleSiteHost);
    EXPECT_EQ(lookup_english_message(site_ru), site_en);
}

TEST(I18nMessages, LookupIsExact) {
    for (const auto& row : message_table()) EXPECT_EQ(lookup_english_message(row.russian), row.english);
    EXPECT_FALSE(lookup_english_message("ошибка базы данных ").has_value());
    EXPECT_FALSE(lookup_english_message("Ошибка базы данных").has_value());
    EXPECT_FALSE(lookup_english_message("").has_value());
}

TEST(I18nMessages, WordForms) {
    auto table = english_word_form_table();
    ASSERT_EQ(table.size(), 12u);
    std::set<std::string_view> seen;
    for (const auto& [ru, forms] : table) {
        EXPECT_TRUE(seen.insert(ru).second) << ru;
        EXPECT_FALSE(forms.one.empty());
        EXPECT_FALSE(forms.other.empty());
        EXPECT_EQ(placeholder_names(ru), placeholder_names(forms.one)) << ru;
        EXPECT_EQ(placeholder_names(ru), placeholder_names(forms.other)) << ru;
    }
    auto block = english_word_forms("отрезок");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->one, "focus block");
    EXPECT_EQ(block->other, "focus blocks");
    EXPECT_FALSE(english_word_forms("отрезка").has_value());  // keyed by the form for one only
}

// Filling a template row and translating it back gives that row's English, except where an
// earlier row takes the text first (first match wins). Those rows are worded by their callers
// through lookup_english_message; the list keeps a reordering or a new row from shadowing more.
TEST(I18nMessages, TemplateRowsShadowedByEarlierRows) {
    const std::set<std::string> expected = {
        "{name}: допустимо от {min} до {max} минут",
        "отрезков до длинного отдыха: допустимо от {min} до {max}",
        "оценка задачи: допустимо от {min} до {max} отрезков",
        "приоритет задачи: допустимо {allowed}, а не «{other}»",
        "«{name}» — имя, занятое самим экраном",
        "«{title}» — {done} из {estimate} по оценке",
        "следующая практика в перерыве — через {m} мин",
        "Не удалось открыть базу или подготовить приложение: {error}\n\nПодробности — в файле {log}",
    };
    std::set<std::string> shadowed;
    for (const auto& row : message_table()) {
        auto names = placeholder_names(row.russian);
        if (names.empty()) continue;
        std::vector<std::string> values;
        for (size_t i = 0; i < names.size(); ++i) values.push_back("v" + std::to_string(i));
        std::vector<orvane::core::PlaceholderPair> pairs;
        size_t i = 0;
        for (const auto& name : names) pairs.emplace_back(name, values[i++]);
        std::string filled = orvane::core::fill_placeholders(row.russian, pairs);
        if (translate_message(true, filled) != orvane::core::fill_placeholders(row.english, pairs))
            shadowed.insert(std::string(row.russian));
    }
    EXPECT_EQ(shadowed, expected);
}

// Every refusal the core's sources answer with a fixed Russian text has its English pair: the
// literals in answer position (std::unexpected, the sync's local failures, the service client's
// errors) are read from the sources themselves, so a new one cannot be missed.
TEST(I18nMessages, EveryAnsweredCoreTextHasItsEnglishPair) {
    namespace fs = std::filesystem;
    static const std::regex answer(
        R"re((?:unexpected\((?:std::string\()?|\blocal(?:_error)?\(|ApiError\{"\w+", )"((?:[^"\\]|\\.)*)")re");
    const char* src = ORVANE_TEST_SOURCE_DIR;
    std::vector<std::string> missing;
    size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(src) / "app")) {
        const fs::path& p = entry.path();
        if (p.extension() != ".cpp" || p.string().find("/tests/") != std::string::npos ||
            p.string().find("fake_service") != std::string::npos)
            continue;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        const std::string src = text.str();
        for (auto it = std::sregex_iterator(src.begin(), src.end(), answer); it != std::sregex_iterator(); ++it) {
            std::string literal = (*it)[1].str();
            if (!has_cyrillic(literal)) continue;
            ++seen;
            // A prefix is answered with a cause after it.
            if (literal.ends_with(' ')) literal += "cause";
            const std::string english = translate_message(true, literal);
            if (has_cyrillic(english)) missing.push_back(p.filename().string() + ": " + literal + " -> " + english);
        }
    }
    EXPECT_GT(seen, 20u) << "the scan found the answers";
    std::string all;
    for (const auto& m : missing) all += m + "\n";
    EXPECT_TRUE(missing.empty()) << all;
}
