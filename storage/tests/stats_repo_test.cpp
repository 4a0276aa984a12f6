#include "storage/stats_repo.hpp"

#include <gtest/gtest.h>

#include "core/date.hpp"
#include "storage/activity_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/violations_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::DayFacts;
using orvane::core::SegmentKind;
using orvane::core::SegmentOutcome;

namespace {

constexpr int32_t kZone = 3 * 3600;  // local = UTC + 3 h

struct StatsTest : RepoTest {
    // [local midnight, next local midnight) of a day of the day zone.
    std::pair<orvane::core::UtcTime, orvane::core::UtcTime> day(const char* date) {
        auto d = *orvane::core::parse_date(date);
        return {orvane::core::local_midnight(d, kZone), orvane::core::local_midnight(*orvane::core::next_day(d), kZone)};
    }
    DayFacts facts_of(const char* date, uint32_t goal = 6) {
        auto [from, to] = day(date);
        return ok(day_activity_counts(store, from, to, goal));
    }
    int64_t segment(SegmentKind kind, const char* from, const char* to, SegmentOutcome outcome, uint32_t worked,
                    std::optional<int64_t> task = std::nullopt) {
        return ok(insert_segment(store, kind, task, 1500, at(from), at(to), outcome, worked));
    }
    void interval(int64_t segment_id, const char* from, const char* to, bool idle = false) {
        auto id = ok(insert_activity_interval(
            store, {"/usr/bin/code", "code", std::nullopt, orvane::core::ActivityRunning{1}, at(from), at(to), idle}));
        ok(store.execute("UPDATE activity_intervals SET segment_id = ?1 WHERE id = ?2", segment_id, id));
    }
    void upsert(const char* date, uint32_t completed, uint8_t quality, std::optional<uint32_t> goal, const char* now) {
        DayFacts f;
        f.completed_focus = completed;
        f.focus_secs = completed * 1500;
        f.violations = 1;
        ok(upsert_day_stats(store, date, f, quality, 2, 30, 4, goal.value_or(0), at(now)));
        if (!goal) ok(store.execute("UPDATE day_stats SET daily_goal = NULL WHERE date = ?1", date));
    }
};

}  // namespace

TEST_F(StatsTest, DayFactsCountTheWindowTheSegmentStartedIn) {
    ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (7, 't', '2024-01-01T00:00:00Z')"));
    // 23:50 to 00:40 local on 10 March: wholly in the 10th.
    segment(SegmentKind::focus, "2024-03-10T20:50:00Z", "2024-03-10T21:40:00Z", SegmentOutcome::completed, 3000, 7);
    segment(SegmentKind::focus, "2024-03-10T08:00:00Z", "2024-03-10T08:25:00Z", SegmentOutcome::completed, 1500);
    segment(SegmentKind::focus, "2024-03-10T09:00:00Z", "2024-03-10T09:10:00Z", SegmentOutcome::manual_completed, 600);
    segment(SegmentKind::focus, "2024-03-10T10:00:00Z", "2024-03-10T10:10:00Z", SegmentOutcome::aborted, 600);
    segment(SegmentKind::break_short, "2024-03-10T08:25:00Z", "2024-03-10T08:30:00Z", SegmentOutcome::completed, 300);
    segment(SegmentKind::break_long, "2024-03-10T11:00:00Z", "2024-03-10T11:00:00Z", SegmentOutcome::skipped, 0);
    segment(SegmentKind::break_short, "2024-03-10T12:00:00Z", "2024-03-10T12:01:00Z", SegmentOutcome::aborted, 60);
    // An open-ended focus run over local midnight of the 11th: its second piece counts there.
    ok(record_open_ended_run(store, SegmentKind::focus, std::nullopt, at("2024-03-11T20:30:00Z"), at("2024-03-11T21:30:00Z"),
                             std::vector<orvane::core::TimeSpan>{{at("2024-03-11T20:30:00Z"), at("2024-03-11T21:30:00Z")}},
                             3600, true, kZone));
    const orvane::core::ActivityTarget site{orvane::core::TargetKind::site, "news.test"};
    ok(insert_violation(store, at("2024-03-09T21:00:00Z"), std::nullopt, site, "returned", 5));  // 00:00 local, 10th
    ok(insert_violation(store, at("2024-03-10T21:00:00Z"), std::nullopt, site, "returned", 5));  // 00:00 local, 11th

    DayFacts tenth = facts_of("2024-03-10");
    DayFacts want;
    want.completed_focus = 2;
    want.daily_goal = 6;
    want.violations = 1;
    want.focus_secs = 3000 + 1500 + 600;
    want.breaks_taken = 1;
    want.breaks_total = 2;
    want.focus_secs_with_task = 3000;
    EXPECT_EQ(tenth, want);

    DayFacts eleventh = facts_of("2024-03-11", 0);
    EXPECT_EQ(eleventh.completed_focus, 0u);
    EXPECT_EQ(eleventh.focus_secs, 1800);
    EXPECT_EQ(eleventh.violations, 1u);
    EXPECT_EQ(facts_of("2024-03-12").focus_secs, 1800);
    EXPECT_EQ(facts_of("2030-01-01"), (DayFacts{0, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(StatsTest, LongIntervalsCountFromTheMinimumAndClipOnlyOpenEndedPieces) {
    const int64_t planned = segment(SegmentKind::focus, "2024-03-10T08:00:00Z", "2024-03-10T08:25:00Z",
                                    SegmentOutcome::completed, 1500);
    interval(planned, "2024-03-10T08:00:00Z", "2024-03-10T08:04:59Z");        // 299 s: nothing
    interval(planned, "2024-03-10T08:05:00Z", "2024-03-10T08:10:00Z");        // 300 s
    interval(planned, "2024-03-10T08:20:00Z", "2024-03-10T08:35:00Z");        // past the end: whole 900 s
    interval(planned, "2024-03-10T08:10:00Z", "2024-03-10T08:20:00Z", true);  // idle
    auto pieces = ok(record_open_ended_run(
        store, SegmentKind::focus, std::nullopt, at("2024-03-10T09:00:00Z"), at("2024-03-10T09:10:00Z"),
        std::vector<orvane::core::TimeSpan>{{at("2024-03-10T09:00:00Z"), at("2024-03-10T09:10:00Z")}}, 600, true, kZone));
    interval(pieces[0].id, "2024-03-10T09:02:00Z", "2024-03-10T09:20:00Z");  // clipped to 480 s
    interval(pieces[0].id, "2024-03-10T09:08:00Z", "2024-03-10T09:30:00Z");  // clipped to 120 s: below the minimum
    const int64_t aborted = segment(SegmentKind::focus, "2024-03-10T10:00:00Z", "2024-03-10T10:25:00Z",
                                    SegmentOutcome::aborted, 1500);
    interval(aborted, "2024-03-10T10:00:00Z", "2024-03-10T10:20:00Z");

    auto [from, to] = day("2024-03-10");
    EXPECT_EQ(ok(long_interval_focus_secs(store, from, to, kLongIntervalSecs)), 300 + 900 + 480);
    EXPECT_EQ(ok(long_interval_focus_secs(store, from, to, 0)), 299 + 300 + 900 + 480 + 120);
    EXPECT_EQ(facts_of("2024-03-10").focus_secs_in_long_intervals, 300 + 900 + 480);
}

TEST_F(StatsTest, UpsertReplacesTheWholeRowAndReadsCheckTheirTypes) {
    upsert("2024-03-10", 3, 70, 6, "2024-03-10T21:00:00Z");
    upsert("2024-03-10", 4, 80, 5, "2024-03-11T09:00:00Z");
    upsert("2024-03-08", 1, 20, std::nullopt, "2024-03-09T09:00:00Z");
    upsert("2024-03-09", 0, 0, 4, "2024-03-10T09:00:00Z");
    EXPECT_EQ(count_rows("SELECT count(*) FROM day_stats"), 3);
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT computed_at FROM day_stats WHERE date = '2024-03-10'")),
              "2024-03-11T09:00:00Z");
    EXPECT_EQ(*ok(store.query_value<int64_t>("SELECT aborted_focus FROM day_stats WHERE date = '2024-03-10'")), 2);

    EXPECT_EQ(ok(day_stats_between(store, "2024-03-10", "2024-03-10")),
              (std::vector<DayStats>{{"2024-03-10", 6000, 4, 1, 80, 30, 4}}));
    EXPECT_EQ(ok(day_stats_between(store, "2024-03-08", "2024-03-10")).size(), 3u);
    EXPECT_TRUE(ok(day_stats_between(store, "2024-03-10", "2024-03-08")).empty());

    ok(set_day_xp(store, "2024-03-10", 99));
    ok(set_day_xp(store, "2024-03-01", 99));
    EXPECT_EQ(ok(day_stats_between(store, "2024-03-10", "2024-03-10"))[0].xp_earned, 99);
    EXPECT_EQ(count_rows("SELECT count(*) FROM day_stats"), 3);

    EXPECT_EQ(ok(daily_goal_for(store, "2024-03-10")), 5u);
    EXPECT_EQ(ok(daily_goal_for(store, "2024-03-08")), std::nullopt);
    EXPECT_EQ(ok(daily_goal_for(store, "2024-03-01")), std::nullopt);
    auto history = ok(daily_goal_history(store));
    std::sort(history.begin(), history.end());
    EXPECT_EQ(history, (std::vector<std::pair<std::string, uint32_t>>{{"2024-03-09", 4}, {"2024-03-10", 5}}));

    EXPECT_EQ(ok(recent_day_stamps(store, "2024-03-10", 62)),
              (std::vector<std::pair<std::string, std::string>>{{"2024-03-09", "2024-03-10T09:00:00Z"},
                                                                {"2024-03-08", "2024-03-09T09:00:00Z"}}));
    EXPECT_EQ(ok(recent_day_stamps(store, "2024-03-11", 1)).size(), 1u);
    EXPECT_EQ(ok(recent_completed_focus(store, "2024-03-11", 7)), (std::vector<uint32_t>{4, 1}));

    // A stored value outside its type fails the read instead of wrapping.
    ok(store.execute("UPDATE day_stats SET quality_score = 256 WHERE date = '2024-03-09'"));
    EXPECT_FALSE(day_stats_between(store, "2024-03-08", "2024-03-10"));
    ok(store.execute("UPDATE day_stats SET quality_score = 0, completed_focus = -1 WHERE date = '2024-03-09'"));
    EXPECT_FALSE(day_stats_between(store, "2024-03-08", "2024-03-10"));

    ok(clear_day_stats(store));
    EXPECT_EQ(count_rows("SELECT count(*) FROM day_stats"), 0);
}

TEST_F(StatsTest, ActiveDatesAreLocalAndUnique) {
    EXPECT_EQ(day_zone_modifier(kZone), "+10800 seconds");
    EXPECT_EQ(day_zone_modifier(-3600), "-3600 seconds");
    segment(SegmentKind::focus, "2024-03-10T22:30:00Z", "2024-03-10T22:55:00Z", SegmentOutcome::aborted, 0);  // the 11th
    segment(SegmentKind::focus, "2024-03-11T08:00:00Z", "2024-03-11T08:25:00Z", SegmentOutcome::completed, 1500);
    ok(store.execute("INSERT INTO habits (id, name, color, created_at) VALUES (1, 'h', 0, '2024-01-01T00:00:00Z')"));
    ok(store.execute("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (1, '2024-03-05', 'done', 'x')"));
    ok(store.execute("INSERT INTO tasks (id, title, created_at, completed_at) VALUES "
                     "(1, 'a', '2024-01-01T00:00:00Z', '2024-03-06T12:00:00Z'), (2, 'b', '2024-01-01T00:00:00Z', NULL)"));
    ok(store.execute("INSERT INTO day_bets (date, staked, goal, placed_at) VALUES ('2024-03-07', 10, 4, 'x')"));
    ok(store.execute("INSERT INTO xp_events (id, ts, amount, reason) VALUES (1, 'not a time', 5, 'r'), "
                     "(2, '2024-03-11T01:00:00Z', 5, 'r')"));
    ok(store.execute("INSERT INTO token_ledger (id, ts, delta, reason) VALUES (1, '2024-03-08T12:00:00Z', 1, 'r')"));
    EXPECT_EQ(ok(active_dates(store, day_zone_modifier(kZone))),
              (std::vector<std::string>{"2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08", "2024-03-11"}));
    EXPECT_EQ(ok(active_dates(store, day_zone_modifier(0))).back(), "2024-03-11");
    EXPECT_EQ(ok(active_dates(store, day_zone_modifier(0))).size(), 6u);  // the 10th in UTC
}
