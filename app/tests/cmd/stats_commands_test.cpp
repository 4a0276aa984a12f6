// The statistics read commands: one day, periods, the goal hint, time by program and site, and
// their refusals, through the functions and through the command road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "app/cmd/stats/reports.hpp"
#include "app/tests/support/counting_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::CountingDb;
using orvane::app::testing::must;
using orvane::app::testing::TestApp;

namespace {

const core::Date kDay{2026, 3, 10};  // a Tuesday

struct StatsDb : CountingDb {
    using CountingDb::CountingDb;
    core::UtcTime noon() const { return at(kDay, 12); }
    void activity(core::UtcTime start, int64_t secs, std::optional<std::string> app, std::optional<std::string> host,
                  bool idle = false, std::optional<std::string> reason = std::nullopt) {
        must(store.execute("INSERT INTO activity_intervals (id, device_id, started_at, ended_at, exe_path, app_name, "
                           "url_host, is_idle, idle_reason) VALUES (?1, 'dev1', ?2, ?3, NULL, ?4, ?5, ?6, ?7)",
                           next_id++, storage::utc_text(start), storage::utc_text(core::add_secs(start, secs)), app,
                           host, idle ? 1 : 0, reason));
    }
    void app_violation(core::UtcTime ts, std::string_view target) {
        must(store.execute("INSERT INTO violations (id, device_id, ts, kind, target, action_taken, penalty_xp) "
                           "VALUES (?1, 'dev1', ?2, 'app', ?3, 'returned', 5)",
                           next_id++, storage::utc_text(ts), target));
    }
    void day_row(core::Date d, uint32_t completed, uint32_t violations = 0, uint32_t quality = 50, int64_t xp = 0) {
        must(store.execute("INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, "
                           "quality_score, xp_earned, tokens_spent, computed_at) "
                           "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, 0, '2026-01-01T00:00:00Z')",
                           core::format_date(d), int64_t{completed} * 1500, completed, violations, quality, xp));
    }
};

std::string dump(const Json& j) { return dump_json(j); }

// The work window is cut in the computer's own zone: set it for one test.
struct ZoneScope {
    std::optional<std::string> old;
    explicit ZoneScope(const char* tz) {
        if (const char* v = std::getenv("TZ")) old = v;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old) setenv("TZ", old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

TEST(CmdStatsDay, EmptyDayAnswersZerosInKeyOrder) {
    StatsDb db;
    Json j = must(stats::day_detail(db.store, "2026-03-10", db.noon(), false));
    EXPECT_EQ(dump(j),
              R"({"unplanned_segments":0,"date":"2026-03-10","facts":{"completed_focus":0,"daily_goal":6,"violations":0,)"
              R"("focus_secs":0,"focus_secs_in_long_intervals":0,"breaks_taken":0,"breaks_total":0,)"
              R"("focus_secs_with_task":0,"habits_done":0,"habits_total":0},"segments":[],"top_apps":[],)"
              R"("violations":[],"idle":[]})");
    Json t = must(stats::today_stats(db.store, db.noon(), false));
    EXPECT_EQ(dump(t), R"({"unplanned_segments":0,"date":"2026-03-10","completed_focus":0,"aborted_focus":0,)"
                       R"("focus_secs":0,"active_secs":0,"top_apps":[],"segments":[],"idle":[]})");
}

TEST(CmdStatsDay, DatesThatAreNoDayAreRefusedInBothLanguages) {
    StatsDb db;
    for (const char* bad : {"2026-02-30", "вчера", "", "9999-12-31"}) {
        auto ru = stats::day_detail(db.store, bad, db.noon(), false);
        ASSERT_FALSE(ru) << bad;
        EXPECT_EQ(ru.error(), "неверная дата");
        auto en = stats::day_detail(db.store, bad, db.noon(), true);
        ASSERT_FALSE(en);
        EXPECT_EQ(en.error(), "invalid date");
    }
    // A future day is counted like any other.
    EXPECT_TRUE(stats::day_detail(db.store, "2030-01-01", db.noon(), false));
}

TEST(CmdStatsDay, CountsTheWholeDayButIdleOnlyInsideTheWorkWindow) {
    ZoneScope tz("Etc/GMT-3");  // +03:00, the day zone too
    StatsDb db(3 * 3600);
    db.focus(db.at(kDay, 7), "completed", 1500);
    db.focus(db.at(kDay, 10), "manual_completed", 600);
    db.focus(db.at(kDay, 11), "aborted", 300);
    // Idle 08:30-09:30 crosses the window's start at 09:00; 18:00 lies outside it.
    db.activity(db.at(kDay, 8, 30), 3600, std::nullopt, std::nullopt, false, "awaiting");
    db.activity(db.at(kDay, 18), 600, std::nullopt, std::nullopt, true, "awaiting");
    db.activity(db.at(kDay, 7), 900, "code", std::nullopt);
    db.violation(db.at(kDay, 7, 5));
    must(storage::set_setting(db.store, "work_from_min", "540"));
    must(storage::set_setting(db.store, "work_to_min", "1020"));

    Json t = must(stats::today_stats(db.store, db.noon(), false));
    EXPECT_EQ(t["completed_focus"], 1);
    EXPECT_EQ(t["aborted_focus"], 1);
    EXPECT_EQ(t["focus_secs"], 2100);  // manual_completed adds seconds, not a completed count
    EXPECT_EQ(t["segments"].size(), 3u);
    EXPECT_TRUE(t["segments"][0]["annotation_history"].is_string());
    EXPECT_EQ(t["segments"][0]["annotation_history"], "[]");
    ASSERT_EQ(t["idle"].size(), 1u);
    EXPECT_EQ(t["idle"][0]["present_secs"], 1800);
    EXPECT_EQ(t["idle"][0]["away_secs"], 0);

    Json d = must(stats::day_detail(db.store, "2026-03-10", db.noon(), false));
    EXPECT_EQ(d["violations"].size(), 1u);
    EXPECT_EQ(d["top_apps"][0]["app_name"], "code");
    EXPECT_EQ(d["idle"][0]["present_secs"], 1800);

    // A window whose start is not before its end means the whole day.
    must(storage::set_setting(db.store, "work_from_min", "600"));
    must(storage::set_setting(db.store, "work_to_min", "540"));
    d = must(stats::day_detail(db.store, "2026-03-10", db.noon(), false));
    EXPECT_EQ(d["idle"][0]["present_secs"], 3600);
    EXPECT_EQ(d["idle"][0]["away_secs"], 600);
}

TEST(CmdStatsBreaks, PerDaySecondsByKindAndAsNumbers) {
    StatsDb db;
    const core::Date mon{2026, 3, 9}, tue{2026, 3, 10}, wed{2026, 3, 11}, thu{2026, 3, 12};
    db.segment("break_short", "completed", db.at(tue, 10), 300);
    db.segment("break_short", "skipped", db.at(wed, 10), 300);  // skipped adds nothing
    db.segment("custom", "completed", db.at(thu, 10), 1200);
    db.segment("break_long", "completed", db.at(mon, 23, 50), 900);

    Json n = must(stats::break_seconds_by_day(db.store, "2026-03-09", "2026-03-15", false, false));
    EXPECT_EQ(dump(n), R"({"2026-03-09":900,"2026-03-10":300,"2026-03-12":0})");
    Json k = must(stats::break_seconds_by_day(db.store, "2026-03-09", "2026-03-15", true, false));
    EXPECT_EQ(dump(k["2026-03-12"]), R"({"short":0,"long":0,"custom":1200})");
    EXPECT_EQ(dump(k["2026-03-09"]), R"({"short":0,"long":900,"custom":0})");

    EXPECT_EQ(dump(must(stats::break_seconds_by_day(db.store, "2026-03-15", "2026-03-09", true, false))), "{}");
}

TEST(CmdStatsBreaks, RangesAreBoundedAndNeedAnEnd) {
    StatsDb db;
    struct Case {
        const char* from;
        const char* to;
        bool ok;
    };
    const Case cases[] = {
        {"2025-01-01", "2025-12-31", true},   // 365 days
        {"2024-01-01", "2024-12-31", true},   // 366 days, both ends counted
        {"2024-01-01", "2025-01-01", false},  // 367
        {"9999-12-30", "9999-12-31", false},  // the last day has no end
        {"2026-13-01", "2026-03-01", false},
        {"2026-03-01", "nope", false},
    };
    for (const auto& c : cases) {
        auto r = stats::break_seconds_by_day(db.store, c.from, c.to, false, true);
        EXPECT_EQ(r.has_value(), c.ok) << c.from << ".." << c.to;
        if (!r) {
            EXPECT_EQ(r.error(), "invalid date");
        }
        auto a = stats::app_report(db.store, c.from, c.to, "app", true, true);
        EXPECT_EQ(a.has_value(), c.ok) << c.from << ".." << c.to;
    }
}

TEST(CmdStatsViolations, ThirtyLocalDaysEndingToday) {
    StatsDb db(3 * 3600);
    db.violation(db.at(core::add_days(kDay, -29), 0, 0, 1), "old.test");
    db.violation(db.at(core::add_days(kDay, -30), 23, 59), "older.test");
    db.violation(db.at(kDay, 9), "now.test");
    db.violation(db.at(kDay, 10), "now.test");
    for (int i = 0; i < 12; ++i) db.violation(db.at(core::add_days(kDay, -3), 9), fmt::format("t{}.test", i));

    Json v = must(stats::violation_stats(db.store, db.noon(), false));
    EXPECT_EQ(v["today"], 2);
    EXPECT_EQ(v["month"], 15);
    ASSERT_EQ(v["top"].size(), 10u);
    EXPECT_EQ(dump(v["top"][0]), R"({"target":"now.test","kind":"site","hits":2})");
    for (const auto& t : v["top"]) EXPECT_NE(t["target"], "older.test");
    ASSERT_EQ(v["recent"].size(), 2u);
    EXPECT_GT(v["recent"][0]["ts"].get<std::string>(), v["recent"][1]["ts"].get<std::string>());
    EXPECT_EQ(v["xp_penalty"], -5);
}

TEST(CmdStatsGoalHint, MedianOfRecentDaysWithFocus) {
    struct Case {
        std::vector<uint32_t> counts;  // oldest first, ending yesterday
        const char* answer;
    };
    const Case cases[] = {
        {{5, 0, 7, 6}, R"({"median":6,"suggested":7})"},
        {{1, 1, 1}, R"({"median":1,"suggested":3})"},
        {{30, 30, 30}, R"({"median":30,"suggested":24})"},
        {{2, 4, 6, 8}, R"({"median":6,"suggested":7})"},
        {{4, 9}, "null"},
        {{9, 9, 9, 9, 1, 1, 1, 1}, R"({"median":1,"suggested":3})"},  // only the latest seven
    };
    for (const auto& c : cases) {
        StatsDb db;
        core::Date d = core::add_days(kDay, -static_cast<int64_t>(c.counts.size()));
        for (uint32_t n : c.counts) {
            db.day_row(d, n);
            d = core::add_days(d, 1);
        }
        db.day_row(kDay, 20);  // today's own row never counts
        EXPECT_EQ(dump(must(stats::goal_hint(db.store, db.noon(), false))), c.answer);
    }
}

TEST(CmdStatsApps, MergesSpellingsAndJoinsViolations) {
    StatsDb db;
    db.activity(db.at(kDay, 9), 600, "chrome.exe", std::nullopt);
    db.activity(db.at(kDay, 10), 300, "C:\\Program Files\\Google\\Chrome.exe", std::nullopt);
    db.activity(db.at(kDay, 11), 120, "/usr/bin/Code", std::nullopt);
    db.activity(db.at(kDay, 11, 30), 60, "code", std::nullopt);
    db.app_violation(db.at(kDay, 9, 5), "chrome.exe");
    db.app_violation(db.at(kDay, 9, 6), "C:\\Games\\Game.exe");
    db.app_violation(db.at(kDay, 9, 7), "game.exe");

    Json r = must(stats::app_report(db.store, "2026-03-10", "2026-03-10", "app", true, false));
    EXPECT_EQ(dump(r), R"({"rows":[{"name":"chrome.exe","secs":900,"violations":1,"kind":"app"},)"
                       R"({"name":"/usr/bin/Code","secs":180,"violations":0,"kind":"app"},)"
                       R"({"name":"game","secs":0,"violations":2,"kind":"app"}],)"
                       R"("total_secs":1080,"total_violations":3,"total_rows":3})");
    Json bare = must(stats::app_report(db.store, "2026-03-10", "2026-03-10", "app", false, false));
    EXPECT_TRUE(bare.is_array());
    EXPECT_EQ(dump(must(stats::app_report(db.store, "2026-03-11", "2026-03-10", "app", true, false))),
              R"({"rows":[],"total_secs":0,"total_violations":0,"total_rows":0})");
}

TEST(CmdStatsApps, SitesDecodeAndMergeByCase) {
    StatsDb db;
    db.activity(db.at(kDay, 9), 300, std::nullopt, "xn--e1afmkfd.xn--p1ai");
    db.activity(db.at(kDay, 9, 10), 200, std::nullopt, "News.test");
    db.activity(db.at(kDay, 9, 20), 100, std::nullopt, "news.test");
    db.violation(db.at(kDay, 9, 30), "news.test");
    Json rows = must(stats::app_report(db.store, "2026-03-10", "2026-03-10", "site", false, false));
    ASSERT_EQ(rows.size(), 2u);
    // Equal seconds: the row with violations comes first.
    EXPECT_EQ(rows[0]["name"], "News.test");
    EXPECT_EQ(rows[0]["secs"], 300);
    EXPECT_EQ(rows[0]["violations"], 1);
    EXPECT_EQ(rows[1]["name"], "пример.рф");
    EXPECT_EQ(rows[1]["secs"], 300);
}

TEST(CmdStatsApps, TiesByViolationsThenKeyAndTheCutAfterTotals) {
    StatsDb db;
    for (int i = 0; i < 55; ++i) db.activity(db.at(kDay, 8, i), 100 + (i < 3 ? 0 : i), fmt::format("p{:02}", i), std::nullopt);
    db.app_violation(db.at(kDay, 9), "p02");
    Json r = must(stats::app_report(db.store, "2026-03-10", "2026-03-10", "app", true, false));
    EXPECT_EQ(r["rows"].size(), 40u);
    EXPECT_EQ(r["total_rows"], 55);
    uint64_t all = 0;
    for (int i = 0; i < 55; ++i) all += 100 + (i < 3 ? 0 : i);
    EXPECT_EQ(r["total_secs"], all);
    EXPECT_EQ(r["total_violations"], 1);
    // The three rows of 100 s are the last ones: p02 first for its violation, then p00, p01.
    must(db.store.execute("DELETE FROM activity_intervals WHERE app_name NOT IN ('p00', 'p01', 'p02')"));
    Json three = must(stats::app_report(db.store, "2026-03-10", "2026-03-10", "app", false, false));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0]["name"], "p02");
    EXPECT_EQ(three[1]["name"], "p00");
    EXPECT_EQ(three[2]["name"], "p01");
}

TEST(CmdStatsApps, KindIsCheckedBeforeTheDates) {
    StatsDb db;
    for (const char* kind : {"App", "sites", ""}) {
        auto r = stats::app_report(db.store, "bad", "bad", kind, true, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "статистика: неизвестный вид цели");
        EXPECT_EQ(stats::app_report(db.store, "bad", "bad", kind, true, true).error(),
                  "statistics: unknown kind of goal");
    }
    EXPECT_EQ(stats::app_report(db.store, "bad", "2026-03-10", "app", true, false).error(), "неверная дата");
}

// Through the command road: the registered bodies, argument names and the stored rows.
TEST(CmdStatsCommands, AnswerThroughTheDispatcher) {
    TestApp t(false);
    t.clock.set(*core::parse_utc("2026-03-10T12:00:00Z"));
    ASSERT_TRUE(run_setup(*t.app));
    {
        auto s = lock_state(*t.app->state());
        must(storage::set_setting(*s->store, "day_zone_secs", "0"));
        load_day_zone(*s->store);
        for (const char* d : {"2026-03-02", "2026-03-05"})
            must(s->store->execute("INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, "
                                   "violations_count, quality_score, xp_earned, tokens_spent, computed_at) "
                                   "VALUES (?1, 3000, 2, 0, 1, 70, 40, 0, '2026-03-06T00:00:00Z')",
                                   d));
    }
    auto range = t.call("main", "stats_range", R"({"from":"2026-03-01","to":"2026-03-07"})");
    ASSERT_TRUE(range.ok) << range.body;
    EXPECT_EQ(range.body, R"([{"date":"2026-03-02","focus_secs":3000,"completed_focus":2,"violations_count":1,)"
                          R"("quality_score":70,"xp_earned":40,"tokens_spent":0},{"date":"2026-03-05","focus_secs":3000,)"
                          R"("completed_focus":2,"violations_count":1,"quality_score":70,"xp_earned":40,"tokens_spent":0}])");
    // Not dates: compared as texts, never refused.
    EXPECT_EQ(t.call("main", "stats_range", R"({"from":"x","to":"y"})").body, "[]");
    auto day = t.call("main", "stats_day", R"({"date":"2026-02-30"})");
    EXPECT_FALSE(day.ok);
    EXPECT_EQ(day.body, "неверная дата");
    EXPECT_TRUE(t.call("main", "stats_today").ok);
    EXPECT_EQ(t.call("main", "stats_goal_hint").body, "null");
    EXPECT_EQ(t.call("main", "stats_break_secs", R"({"from":"2026-03-01","to":"2026-03-07"})").body, "{}");
    EXPECT_TRUE(t.call("main", "stats_apps", R"({"from":"2026-03-01","to":"2026-03-07","kind":"site"})").body == "[]");
    EXPECT_TRUE(t.call("main", "stats_violations").ok);
    EXPECT_EQ(t.call("main", "shelf_items").body, "[]");
    auto recount = t.call("main", "stats_recompute_all");
    ASSERT_TRUE(recount.ok) << recount.body;
    EXPECT_EQ(recount.body, "0");
}

}  // namespace
