#include <gtest/gtest.h>

#include <limits>

#include "core/gamification/levels.hpp"

using namespace orvane::core;

TEST(GameLevels, LevelForXp) {
    struct Case {
        int64_t xp;
        uint64_t level;
    } cases[] = {{-5, 1}, {0, 1}, {14, 1}, {15, 2}, {31, 2}, {32, 3}, {206, 9}, {207, 10}, {11186, 99}, {11187, 100}};
    for (const auto& c : cases) EXPECT_EQ(level_for_xp(c.xp), c.level) << c.xp;

    // Every level boundary agrees with the curve, well past where a double's sqrt would round.
    for (uint64_t level : {2ull, 50ull, 1000ull, 94906265ull, 3037000000ull}) {
        auto start = static_cast<int64_t>(level_start_xp(level));
        EXPECT_EQ(level_for_xp(start), level);
        EXPECT_EQ(level_for_xp(start - 1), level - 1);
    }
    uint64_t top = level_for_xp(std::numeric_limits<int64_t>::max());
    EXPECT_LE(level_start_xp(top), static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    EXPECT_GT(level_start_xp(top + 1), static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

TEST(GameLevels, Progress) {
    EXPECT_EQ(level_progress(20), (LevelProgress{5, 2, 12}));
    EXPECT_EQ(level_progress(0), (LevelProgress{0, 1, 15}));
    EXPECT_EQ(level_progress(-9), (LevelProgress{0, 1, 15}));
    EXPECT_EQ(level_progress(207), (LevelProgress{0, 10, 33}));
    auto top = level_progress(std::numeric_limits<int64_t>::max());
    EXPECT_GE(top.into_level, 0);
    EXPECT_GT(top.to_next, 0);
}

TEST(GameLevels, SumNeverBelowZero) {
    std::vector<int64_t> mixed = {15, 10, -40}, plus = {15, 10, 5};
    EXPECT_EQ(sum_u64(mixed), 0);
    EXPECT_EQ(sum_u64(plus), 30);
    EXPECT_EQ(sum_u64({}), 0);
    std::vector<int64_t> huge = {std::numeric_limits<int64_t>::max(), 5};
    EXPECT_EQ(sum_u64(huge), std::numeric_limits<int64_t>::max());
}

TEST(GameLevels, Titles) {
    struct Case {
        uint32_t level;
        const char *ru, *en;
    } cases[] = {{0, "Рассвет", "Dawn"},  {1, "Рассвет", "Dawn"},          {4, "Роса", "Dew"},
                 {10, "Лурвен", "Lurven"}, {99, "Полночь", "Midnight"},     {250, "Новый рассвет", "New Dawn"}};
    for (const auto& c : cases) {
        EXPECT_EQ(level_title(Language::Russian, c.level), c.ru) << c.level;
        EXPECT_EQ(level_title(Language::English, c.level), c.en) << c.level;
    }
    EXPECT_EQ(next_level_title(Language::English, 9), (RankTitle{10, "Lurven"}));
    EXPECT_EQ(next_level_title(Language::Russian, 0), (RankTitle{1, "Рассвет"}));
    EXPECT_FALSE(next_level_title(Language::Russian, 100).has_value());

    auto ru = level_titles(Language::Russian);
    ASSERT_EQ(ru.size(), 21u);
    const uint64_t xp[] = {0,    15,   32,   72,   120,  207,  275,  392,  527,  680,  912,
                           1247, 1632, 2067, 2552, 3087, 4307, 5727, 7347, 9167, 11187};
    for (size_t i = 0; i < ru.size(); ++i) {
        EXPECT_EQ(ru[i].xp_needed, xp[i]) << i;
        EXPECT_EQ(level_for_xp(static_cast<int64_t>(xp[i])), ru[i].first_level) << i;
    }
    EXPECT_EQ(ru[20].title, "Новый рассвет");
    EXPECT_EQ(level_titles(Language::English)[11].title, "Warm Evening");
}
