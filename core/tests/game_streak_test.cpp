#include <gtest/gtest.h>

#include "core/gamification/streak.hpp"

using namespace orvane::core;

namespace {

Date d(int y, unsigned m, unsigned day) { return Date{y, m, day}; }
// 2024-01-01 is a Monday.
const Date kMon = d(2024, 1, 1), kTue = d(2024, 1, 2), kWed = d(2024, 1, 3), kThu = d(2024, 1, 4);

StreakState counted(uint32_t current, uint32_t freezes, Date last) { return {current, current, freezes, last}; }

}  // namespace

TEST(GameStreak, UpdateCountsGapsAndFreezes) {
    struct Case {
        const char* name;
        StreakState before;
        Date date;
        uint8_t quality;
        StreakState after;
    } cases[] = {
        {"39 never counts", counted(3, 1, kMon), kTue, 39, counted(3, 1, kMon)},
        {"40 counts", counted(3, 1, kMon), kTue, 40, counted(4, 1, kTue)},
        {"first day", {}, kMon, 80, {1, 1, 0, kMon}},
        {"gap 2 spends a freeze", counted(3, 1, kMon), kWed, 90, {4, 4, 0, kWed}},
        {"gap 2 without a freeze restarts", counted(3, 0, kMon), kWed, 90, {1, 3, 0, kWed}},
        {"gap 3 restarts whatever the freezes", counted(3, 2, kMon), kThu, 90, {1, 3, 2, kThu}},
        {"same day twice", counted(3, 1, kTue), kTue, 90, counted(3, 1, kTue)},
        {"an older day after a newer one", counted(3, 1, kWed), kTue, 90, counted(3, 1, kWed)},
        {"seventh day earns a freeze", counted(6, 0, kMon), kTue, 90, counted(7, 1, kTue)},
        {"no freeze above the cap", counted(13, 2, kMon), kTue, 90, counted(14, 2, kTue)},
        {"a spent freeze comes back on day 14", counted(13, 2, kMon), kWed, 90, counted(14, 2, kWed)},
        {"best keeps the longest", {2, 9, 0, kMon}, kTue, 90, {3, 9, 0, kTue}},
    };
    for (const auto& c : cases) {
        StreakState s = c.before;
        StreakState r = update_streak(s, c.date, c.quality, kStreakFreezeCap);
        EXPECT_EQ(s, c.after) << c.name;
        EXPECT_EQ(r, s) << c.name;
    }
    StreakState third = counted(20, 2, kMon);
    update_streak(third, kTue, 90, 3);
    EXPECT_EQ(third.freezes, 3u);
}

TEST(GameStreak, DisplayedDaysAndRisk) {
    struct Case {
        Date last;
        uint32_t freezes;
        uint32_t shown;
        bool at_risk;
    } cases[] = {
        {kThu, 0, 5, false},  // today
        {kWed, 0, 5, false},  // yesterday
        {kWed, 1, 5, true},
        {kTue, 1, 5, false},  // the day before yesterday, bridged
        {kTue, 0, 0, false},
        {kMon, 2, 0, false},
    };
    for (const auto& c : cases) {
        StreakState s = counted(5, c.freezes, c.last);
        EXPECT_EQ(displayed_streak_days(s, kThu), c.shown) << format_date(c.last);
        EXPECT_EQ(streak_freeze_at_risk(s, kThu), c.at_risk) << format_date(c.last);
    }
    EXPECT_EQ(displayed_streak_days(StreakState{5, 5, 1, std::nullopt}, kThu), 0u);
    EXPECT_FALSE(streak_freeze_at_risk(StreakState{5, 5, 1, std::nullopt}, kThu));
}

TEST(GameStreak, StreakXp) {
    for (auto [days, xp] : {std::pair{0u, 0u}, {3u, 6u}, {10u, 20u}, {25u, 20u}}) EXPECT_EQ(streak_xp(days), xp);
}

TEST(GameStreak, LongestDayStreak) {
    auto day = [](unsigned n) { return d(2024, 3, n); };
    std::vector<Date> days = {day(5), day(1), day(3), day(2), day(6), day(3)};
    EXPECT_EQ(longest_day_streak(days, day(7)), (DayRuns{2, 3}));
    EXPECT_EQ(longest_day_streak(days, day(6)), (DayRuns{2, 3}));
    EXPECT_EQ(longest_day_streak(days, day(8)), (DayRuns{0, 3}));
    EXPECT_EQ(longest_day_streak({}, day(8)), (DayRuns{0, 0}));
    std::vector<Date> across = {d(2023, 12, 31), d(2024, 1, 1)};
    EXPECT_EQ(longest_day_streak(across, d(2024, 1, 1)), (DayRuns{2, 2}));
}

TEST(GameStreak, HabitStreak) {
    using M = HabitMark;
    auto day = [](unsigned n) { return d(2024, 3, n); };
    const Date today = day(10);
    struct Case {
        const char* name;
        std::map<Date, HabitMark> marks;
        uint32_t want;
    } cases[] = {
        {"empty", {}, 0},
        {"two done, today unmarked", {{day(9), M::done}, {day(8), M::done}}, 2},
        {"a pass bridges", {{day(9), M::done}, {day(8), M::pass}, {day(7), M::done}}, 2},
        {"fail yesterday", {{day(9), M::fail}, {day(8), M::done}}, 0},
        {"fail yesterday, done today", {{day(10), M::done}, {day(9), M::fail}}, 1},
        {"unmarked day stops", {{day(10), M::done}, {day(9), M::done}, {day(7), M::done}}, 2},
        {"today failed", {{day(10), M::fail}, {day(9), M::done}}, 0},
        {"future marks ignored", {{day(11), M::done}, {day(10), M::done}}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(habit_streak(c.marks, today), c.want) << c.name;
}
