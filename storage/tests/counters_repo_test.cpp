// Lifetime counts that depend on local hours and dates: the hour and weekday edges at the day
// zone's offset, breaks grouped by local day, and habit runs across gaps and non-kept marks.
#include "storage/counters_repo.hpp"
#include "storage/habits_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

namespace orvane::storage::testing {
namespace {

constexpr int32_t kZone = 3 * 3600;

struct CountersTest : RepoTest {
    int64_t next_id = 0;
    void segment(const char* kind, const char* started, const char* outcome = "completed") {
        ok(store.execute("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome) "
                         "VALUES (?1, ?2, 1500, ?3, ?3, ?4)",
                         ++next_id, kind, started, outcome));
    }
};

TEST_F(CountersTest, LocalHoursWeekendsAndBreakDaysAtTheZoneOffset) {
    segment("focus", "2024-03-08T23:30:00Z");  // Saturday 02:30 local: late
    segment("focus", "2024-03-09T02:30:00Z");  // Saturday 05:30: early, the same weekend day
    segment("focus", "2024-03-10T18:59:00Z");  // Sunday 21:59: neither
    segment("focus", "2024-03-10T19:00:00Z");  // Sunday 22:00: late
    segment("focus", "2024-03-11T04:59:59Z");  // Monday 07:59:59: early
    segment("focus", "2024-03-11T02:00:00Z", "aborted");
    segment("focus", "not a time");  // counted as completed, nowhere by hour or day
    segment("break_short", "2024-03-11T06:00:00Z");
    segment("break_long", "2024-03-11T20:30:00Z", "skipped");  // Monday 23:30 local: spoils Monday
    segment("break_short", "2024-03-11T21:30:00Z");            // Tuesday 00:30 local
    segment("break_short", "2024-03-13T10:00:00Z", "aborted");
    const LifetimeCounts c = ok(read_lifetime_counts(store, kZone));
    EXPECT_EQ(c.completed_focus, 6);
    EXPECT_EQ(c.early_focus, 2);
    EXPECT_EQ(c.late_focus, 2);
    EXPECT_EQ(c.weekend_days, 2);
    EXPECT_EQ(c.regime_days, 1);
    // At UTC: Friday 23:30, Saturday 02:30 and Monday 04:59:59 are late, Sunday 19:00 is not;
    // all three breaks fall on Monday.
    const LifetimeCounts utc = ok(read_lifetime_counts(store, 0));
    EXPECT_EQ(utc.late_focus, 3);
    EXPECT_EQ(utc.early_focus, 0);
    EXPECT_EQ(utc.weekend_days, 2);
    EXPECT_EQ(utc.regime_days, 0);
}

TEST_F(CountersTest, HabitRunsAndDaysWithEveryHabitDone) {
    const int64_t a = ok(insert_habit(store, "a", 0, at("2024-03-01T22:00:00Z")));  // 03-02 local
    const int64_t b = ok(insert_habit(store, "b", 1, at("2024-03-03T10:00:00Z")));
    using S = HabitMarkState;
    const std::pair<const char*, S> marks_a[] = {{"2024-03-02", S::Done}, {"2024-03-03", S::Done},
                                                 {"2024-03-04", S::Pass}, {"2024-03-05", S::Fail},
                                                 {"2024-03-06", S::Done}, {"2024-03-07", S::Done}};
    const std::pair<const char*, S> marks_b[] = {{"2024-03-03", S::Done}, {"2024-03-04", S::Done},
                                                 {"2024-03-06", S::Done}, {"2024-03-07", S::Done},
                                                 {"2024-03-08", S::Done}, {"2024-03-09", S::Done}};
    for (const auto& [date, state] : marks_a) ok(set_habit_mark(store, a, date, state, at("2024-03-10T10:00:00Z")));
    for (const auto& [date, state] : marks_b) ok(set_habit_mark(store, b, date, state, at("2024-03-10T10:00:00Z")));
    const LifetimeCounts c = ok(read_lifetime_counts(store, kZone));
    EXPECT_EQ(c.longest_habit_run, 4);  // b: 03-06 .. 03-09; a's pass keeps its run at 3
    EXPECT_EQ(c.all_habits_days, 4);    // 03-02 (only a existed), 03-03, 03-06, 03-07
    // At UTC habit a exists from 03-01: 03-02 still counts, as a was done.
    EXPECT_EQ(ok(read_lifetime_counts(store, 0)).all_habits_days, 4);
}

}  // namespace
}  // namespace orvane::storage::testing
