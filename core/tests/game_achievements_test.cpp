#include <gtest/gtest.h>

#include <set>

#include "core/gamification/achievements.hpp"

using namespace orvane::core;

TEST(GameAchievements, DefinitionList) {
    const auto& defs = achievement_definitions();
    ASSERT_EQ(defs.size(), 297u);
    EXPECT_EQ(&defs, &achievement_definitions());  // built once
    std::set<std::string> codes;
    for (const auto& d : defs) EXPECT_TRUE(codes.insert(d.code).second) << d.code;
    EXPECT_EQ(defs.front().code, "clean_1");
    EXPECT_EQ(defs.back().code, "breath_days_365");

    struct Case {
        const char* code;
        uint8_t step, steps;
        const char *title, *family_title, *icon;
    } cases[] = {
        {"clean_1", 1, 13, "1 день без нарушений", "Чистые дни", "leaf"},
        {"clean_3", 2, 13, "3 дня без нарушений", "Чистые дни", "leaf"},
        {"clean_5", 3, 13, "5 дней без нарушений", "Чистые дни", "leaf"},
        {"level_10", 5, 12, "уровень 10", "Уровень", "star"},
        {"weekend_3", 2, 8, "3 выходных с фокусом", "Выходные", "calendar"},
        {"tasks_1", 1, 12, "1 закрытая задача", "Дела", "check-circle"},
        {"thoughts_5", 2, 12, "5 мыслей записано", "Летописец", "lightbulb"},
        {"variants_1200", 9, 9, "1200 вариантов в дневнике", "Коллекция", "feather"},
        {"breath_days_365", 8, 8, "365 дней подряд с дыханием", "Каждый день дышу", "sunrise"},
    };
    for (const auto& c : cases) {
        auto d = find_achievement(c.code);
        ASSERT_TRUE(d) << c.code;
        EXPECT_EQ(d->step, c.step) << c.code;
        EXPECT_EQ(d->steps, c.steps) << c.code;
        EXPECT_EQ(d->title, c.title) << c.code;
        EXPECT_EQ(d->family_title, c.family_title) << c.code;
        EXPECT_EQ(d->icon, c.icon) << c.code;
    }
    for (const char* missing : {"clean_2", "Clean_1", "clean", "", "level_10 "})
        EXPECT_FALSE(find_achievement(missing)) << missing;
}

TEST(GameAchievements, Earned) {
    EXPECT_TRUE(earned_achievements({}).empty());

    AchievementCounters level;
    level.level = 12;
    EXPECT_EQ(earned_achievements(level),
              (std::vector<std::string>{"level_2", "level_3", "level_5", "level_7", "level_10", "level_12"}));

    AchievementCounters focus;
    focus.focus_secs = 7199;
    EXPECT_TRUE(earned_achievements(focus).empty());  // one hour, not five
    focus.focus_secs = 18000;
    EXPECT_EQ(earned_achievements(focus), std::vector<std::string>{"focus_5"});

    // Each family reads its own counter, and the result keeps family order.
    AchievementCounters mixed;
    mixed.breath_days = 3;
    mixed.clean = 1;
    mixed.late = 1;
    mixed.early = 0;
    EXPECT_EQ(earned_achievements(mixed), (std::vector<std::string>{"clean_1", "late_1", "breath_days_3"}));
}

TEST(GameAchievements, Titles) {
    struct Case {
        const char* code;
        const char *ru_target, *en;
    } cases[] = {
        {"clean_1", "1 дня без нарушений", "1 clean day"},
        {"clean_5", "5 дней без нарушений", "5 clean days"},
        {"clean_3", "3 дней без нарушений", "3 clean days"},
        {"tasks_1", "1 закрытой задачи", "1 task closed"},
        {"thoughts_1", "1 записанной мысли", "1 thought written down"},
        {"level_10", "уровень 10", "level 10"},
        {"diary_2", "2 видов у костра", "2 species at the bonfire"},
        {"focus_1000", "1000 часов завершённого фокуса", "1000 hours of completed focus"},
    };
    for (const auto& c : cases) {
        auto d = *find_achievement(c.code);
        EXPECT_EQ(achievement_title(d, Language::Russian), c.ru_target) << c.code;
        EXPECT_EQ(achievement_title(d, Language::English), c.en) << c.code;
        auto en = achievement_texts(d, Language::English);
        EXPECT_EQ(en.title, c.en) << c.code;
        EXPECT_EQ(en.code, d.code);
        EXPECT_EQ(en.threshold, d.threshold);
        EXPECT_EQ(achievement_texts(d, Language::Russian), d);
    }
    EXPECT_EQ(achievement_texts(*find_achievement("clean_1"), Language::English).family_title, "Clean Days");

    const auto* clean = find_achievement_family("clean");
    ASSERT_TRUE(clean);
    EXPECT_EQ(family_count_text(*clean, Language::English, 21), "21 clean days");
    EXPECT_EQ(family_count_text(*clean, Language::Russian, 21), "21 день без нарушений");
    EXPECT_EQ(family_count_text(*clean, Language::Russian, 22), "22 дня без нарушений");
    EXPECT_EQ(family_count_text(*clean, Language::Russian, 11), "11 дней без нарушений");
    AchievementDef clean21 = *find_achievement("clean_1");
    clean21.threshold = 21;
    EXPECT_EQ(achievement_title(clean21, Language::Russian), "21 дня без нарушений");
    clean21.threshold = 11;
    EXPECT_EQ(achievement_title(clean21, Language::Russian), "11 дней без нарушений");

    AchievementDef stray{"gone_1", "старое", "gone", "Прошлое", "x", 1, 1, 1};
    EXPECT_EQ(achievement_title(stray, Language::English), "старое");
    EXPECT_EQ(achievement_texts(stray, Language::English), stray);
}
