#include <gtest/gtest.h>

#include "core/activity.hpp"

using namespace orvane::core;

namespace {

constexpr UtcTime kStart{1'767'323'000, 0};
UtcTime at(int64_t secs) { return add_secs(kStart, secs); }

ActivitySample sample(const char* exe, const char* host = nullptr, ActivityContext ctx = ActivityRunning{1},
                      uint32_t idle = 0) {
    ActivitySample s;
    if (exe) s.exe_path = exe;
    if (exe) s.app_name = "name";
    if (host) s.url_host = host;
    s.context = ctx;
    s.idle_secs = idle;
    return s;
}

// Feeds one sample a second from `from` to `to` inclusive and expects no interval to close.
void feed_quietly(ActivityTracker& t, int64_t from, int64_t to, const ActivitySample& s) {
    for (int64_t i = from; i <= to; ++i) ASSERT_FALSE(track_activity_sample(t, at(i), s)) << "second " << i;
}

}  // namespace

TEST(ActivityTracker, OpensThenSplitsAfterFifteenMinutes) {
    ActivityTracker t;
    auto s = sample("/usr/bin/editor", "site.test");
    feed_quietly(t, 0, 899, s);
    auto closed = track_activity_sample(t, at(900), s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->started_at, at(0));
    EXPECT_EQ(closed->ended_at, at(900));
    EXPECT_EQ(closed->exe_path, "/usr/bin/editor");
    EXPECT_EQ(closed->url_host, "site.test");
    EXPECT_FALSE(closed->is_idle);
    ASSERT_TRUE(t.open);
    EXPECT_EQ(t.open->started_at, at(900));
}

TEST(ActivityTracker, ChangesCloseAtTheCurrentTime) {
    const ActivitySample base = sample("/usr/bin/browser", "a.test", ActivityRunning{7});
    ActivitySample other_host = base, other_exe = base, other_segment = base, paused = base, renamed = base,
                   no_host = base;
    other_host.url_host = "b.test";
    other_exe.exe_path = "/usr/bin/other";
    other_segment.context = ActivityRunning{8};
    paused.context = ActivityIdle{IdleReason::paused};
    renamed.app_name = "something else";
    no_host.url_host.reset();
    for (const ActivitySample* changed : {&other_host, &other_exe, &other_segment, &paused, &no_host}) {
        ActivityTracker t;
        feed_quietly(t, 0, 10, base);
        auto closed = track_activity_sample(t, at(11), *changed);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->ended_at, at(11));
        EXPECT_EQ(closed->context, (ActivityContext{ActivityRunning{7}}));
        EXPECT_EQ(t.open->started_at, at(11));
    }
    ActivityTracker t;
    feed_quietly(t, 0, 10, base);
    EXPECT_FALSE(track_activity_sample(t, at(11), renamed)) << "the program's name is not compared";
}

TEST(ActivityTracker, IdleBoundaryIsWhenInputStopped) {
    ActivityTracker t;
    auto active = sample("/usr/bin/editor");
    feed_quietly(t, 0, 299, active);
    auto idle = active;
    idle.idle_secs = 180;
    auto closed = track_activity_sample(t, at(300), idle);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->ended_at, at(120));
    EXPECT_FALSE(closed->is_idle);
    EXPECT_EQ(t.open->started_at, at(120));
    EXPECT_TRUE(t.open->is_idle);
    idle.idle_secs = 200;
    feed_quietly(t, 301, 320, idle);
    closed = track_activity_sample(t, at(321), active);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->is_idle);
    EXPECT_EQ(closed->started_at, at(120));
    EXPECT_EQ(closed->ended_at, at(321));

    // The boundary never goes back before the interval's start.
    ActivityTracker short_one;
    feed_quietly(short_one, 0, 50, active);
    idle.idle_secs = 500;
    closed = track_activity_sample(short_one, at(51), idle);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->started_at, at(0));
    EXPECT_EQ(closed->ended_at, at(0));
    EXPECT_EQ(short_one.open->started_at, at(0));
    EXPECT_EQ(short_one.open->last_seen, at(51));
}

TEST(ActivityTracker, GapBelongsToNoInterval) {
    ActivityTracker t;
    auto s = sample("/usr/bin/editor");
    feed_quietly(t, 0, 30, s);
    EXPECT_FALSE(track_activity_sample(t, at(30 + 119), s)) << "119 s is no gap";
    auto closed = track_activity_sample(t, at(149 + 120), s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->started_at, at(0));
    EXPECT_EQ(closed->ended_at, at(149));
    EXPECT_EQ(t.open->started_at, at(269));
    EXPECT_FALSE(track_activity_sample(t, at(200), s)) << "a clock going back is no gap";
}

TEST(ActivityTracker, SplitTakesTheOpenIntervalOut) {
    ActivityTracker t;
    EXPECT_FALSE(split_activity_interval(t, at(0)));
    auto s = sample(nullptr, nullptr, ActivityIdle{IdleReason::no_session});
    feed_quietly(t, 0, 40, s);
    auto closed = split_activity_interval(t, at(45));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->ended_at, at(45));
    EXPECT_EQ(closed->exe_path, std::nullopt);
    EXPECT_FALSE(t.open);
    EXPECT_FALSE(track_activity_sample(t, at(46), s));
    EXPECT_EQ(t.open->started_at, at(46));
    // Split long after the last sample: the interval ends at that sample.
    closed = split_activity_interval(t, at(46 + 500));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->ended_at, at(46));
}

TEST(ActivityContext, DerivedFromTheTimer) {
    EXPECT_EQ(activity_context_from_timer(5, false, true), (ActivityContext{ActivityRunning{5}}));
    EXPECT_EQ(activity_context_from_timer(5, true, true), (ActivityContext{ActivityIdle{IdleReason::paused}}));
    EXPECT_EQ(activity_context_from_timer(std::nullopt, false, true),
              (ActivityContext{ActivityIdle{IdleReason::awaiting}}));
    EXPECT_EQ(activity_context_from_timer(std::nullopt, false, false),
              (ActivityContext{ActivityIdle{IdleReason::no_session}}));
    EXPECT_EQ(idle_reason_name(IdleReason::no_session), "no_session");
    EXPECT_EQ(idle_reason_from_name("awaiting"), IdleReason::awaiting);
    EXPECT_EQ(idle_reason_from_name("Awaiting"), std::nullopt);
}

TEST(DayQuality, Scores) {
    DayFacts perfect{.completed_focus = 6, .daily_goal = 6, .violations = 0, .focus_secs = 9000,
                     .focus_secs_in_long_intervals = 9000, .breaks_taken = 5, .breaks_total = 5,
                     .focus_secs_with_task = 9000};
    DayFacts nothing_done = perfect;
    nothing_done.completed_focus = 0;
    // 40*0.5 + 25*(1-1/3) + 15*0.5 + 0 + 10*0 = 20 + 16.67 + 7.5 = 44.17
    DayFacts half{.completed_focus = 2, .daily_goal = 4, .violations = 1, .focus_secs = 1000,
                  .focus_secs_in_long_intervals = 500};
    // Raw 62.5 (40 + 0 + 15*0.5 + 10 + 10*0.5), no habits: rounds to 63.
    DayFacts raw_62_5{.completed_focus = 3, .daily_goal = 0, .violations = 9, .focus_secs = 100,
                      .focus_secs_in_long_intervals = 50, .breaks_taken = 1, .breaks_total = 1,
                      .focus_secs_with_task = 50};
    // The same with 2 of 4 habits: 62.5 * 0.9 + 5 = 61.25.
    DayFacts with_habits = raw_62_5;
    with_habits.habits_done = 2;
    with_habits.habits_total = 4;
    DayFacts over = perfect;
    over.completed_focus = 12;
    over.breaks_taken = 9;
    over.focus_secs_in_long_intervals = 20000;
    over.habits_done = 7;
    over.habits_total = 3;
    DayFacts no_focus_secs{.completed_focus = 1, .daily_goal = 1};
    struct Case {
        const char* name;
        DayFacts facts;
        uint8_t score;
    } cases[] = {
        {"perfect", perfect, 100}, {"nothing completed", nothing_done, 0}, {"half", half, 44},
        {"raw 62.5", raw_62_5, 63}, {"habits", with_habits, 61},         {"ratios capped", over, 100},
        {"no focus seconds", no_focus_secs, 65},
    };
    for (const auto& c : cases) EXPECT_EQ(day_quality_score(c.facts), c.score) << c.name;
}
