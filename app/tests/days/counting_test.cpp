// Counting days over small SQL fixtures in three day zones: scores and awards, the streak, the
// atomic recount and its news, rebuilds from checkpoints, closing, replay and the shelf.
#include <gtest/gtest.h>

#include "app/days/bet.hpp"
#include "app/ground/state.hpp"
#include "app/tests/support/counting_fixture.hpp"
#include "storage/bets_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/json_forms.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::testing {
namespace {

using stats::count_day_atomic;
using stats::recount_day;

const core::Date kDay{2024, 3, 13};  // a Wednesday
const core::Date kYesterday{2024, 3, 12};

class DayCountingZones : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(DayZones, DayCountingZones, ::testing::Values(3 * 3600, 0, -5 * 3600));

// Every row a count writes, except the stamps that record when it ran.
std::string counted_rows(CountingDb& db) {
    std::string out;
    for (std::string_view sql :
         {"SELECT group_concat(date || focus_secs || '/' || completed_focus || '/' || aborted_focus || '/' || "
          "violations_count || '/' || quality_score || '/' || xp_earned || '/' || tokens_spent || '/' || daily_goal, ';') "
          "FROM (SELECT * FROM day_stats ORDER BY date)",
          "SELECT group_concat(ts || amount || reason || coalesce(ref_id, ''), ';') FROM (SELECT * FROM xp_events ORDER BY id)",
          "SELECT group_concat(ts || delta || reason || coalesce(ref_id, ''), ';') FROM (SELECT * FROM token_ledger ORDER BY id)",
          "SELECT current_days || '/' || best_days || '/' || freezes || '/' || coalesce(last_counted, '') FROM streak_state",
          "SELECT group_concat(code, ';') FROM (SELECT code FROM achievements ORDER BY code)",
          "SELECT group_concat(week_start || rank || earned_at, ';') FROM shelf_items",
          "SELECT group_concat(coalesce(payout, '') || coalesce(settled_at, ''), ';') FROM day_bets",
          "SELECT group_concat(progress || coalesce(completed_at, ''), ';') FROM quests"})
        out += db.text(sql) + "\n";
    return out;
}

TEST_P(DayCountingZones, TodayScoresPaysGoalAndStreakOnceAndCountingTwiceChangesOnlyTheStamp) {
    CountingDb db(GetParam());
    for (int i = 0; i < 6; ++i) db.focus(db.at(kDay, 9 + i));
    db.segment("break_short", "completed", db.at(kDay, 9, 30), 300);
    db.focus(db.at(kDay, 16), "aborted");
    db.violation(db.at(kDay, 10, 5));
    const core::UtcTime now = db.at(kDay, 18);

    auto r = must(recount_day(db.store, kDay, 6, now));
    EXPECT_GT(r.score, 40);
    ASSERT_TRUE(r.news.goal);
    EXPECT_EQ(r.news.goal->xp, 25);
    EXPECT_EQ(r.news.goal->done, 6u);
    ASSERT_TRUE(r.news.streak);
    EXPECT_EQ(r.news.streak->days, 1u);
    EXPECT_EQ(db.count("SELECT aborted_focus FROM day_stats"), 1);
    EXPECT_EQ(db.count("SELECT xp_earned FROM day_stats"), 27);  // goal 25 + streak 2
    EXPECT_EQ(db.text("SELECT min(ts) FROM xp_events"), storage::utc_text(now));

    const std::string before = counted_rows(db);
    const std::string stamp = db.text("SELECT computed_at FROM day_stats");
    auto again = must(recount_day(db.store, kDay, 6, core::add_secs(now, 60)));
    EXPECT_EQ(counted_rows(db), before);
    EXPECT_NE(db.text("SELECT computed_at FROM day_stats"), stamp);
    EXPECT_FALSE(again.news.goal);
    EXPECT_FALSE(again.news.streak);
    EXPECT_TRUE(again.news.levels.empty());
    EXPECT_TRUE(again.news.achievements.empty());
}

TEST_P(DayCountingZones, YesterdayEarnsOnlyThroughAFocusAcrossMidnightStampedAtItsLastSecond) {
    CountingDb db(GetParam());
    for (int i = 0; i < 5; ++i) db.focus(db.at(kYesterday, 9 + i));
    const core::UtcTime now = db.at(kDay, 0, 20);
    must(count_day_atomic(db.store, kYesterday, 6, now));
    EXPECT_EQ(db.count("SELECT count(*) FROM xp_events"), 0);

    db.focus(db.at(kYesterday, 23, 40), "completed", 1800);  // ends 00:10 today
    must(count_day_atomic(db.store, kYesterday, 6, now));
    EXPECT_EQ(db.text("SELECT ts FROM xp_events WHERE reason = 'goal'"),
              storage::utc_text(db.at(kYesterday, 23, 59, 59)));
    EXPECT_EQ(db.count("SELECT ref_id FROM xp_events WHERE reason = 'goal'"), 20240312);
}

TEST(DayCounting, GoalTableDoubleGoalAndAPastDayKeepsItsGoal) {
    CountingDb db;
    for (auto [text, goal] : std::initializer_list<std::pair<const char*, uint32_t>>{
             {"+8", 8}, {"8", 8}, {"", 6}, {"-1", 6}, {"8x", 6}, {"4294967296", 6}, {"0", 0}}) {
        must(storage::set_setting(db.store, "daily_goal", text));
        EXPECT_EQ(stats::read_daily_goal(db.store), goal) << text;
    }
    for (int i = 0; i < 5; ++i) db.focus(db.at(kYesterday, 9 + i));
    must(count_day_atomic(db.store, kYesterday, 8, db.at(kYesterday, 20)));
    // The next day the setting says 5; yesterday's row keeps 8 and the goal is not met.
    auto facts = must(stats::day_facts(db.store, kYesterday, 5, kDay));
    EXPECT_EQ(facts.daily_goal, 8u);

    must(storage::set_setting(db.store, "double_goal_date", core::format_date(kDay)));
    for (int i = 0; i < 5; ++i) db.focus(db.at(kDay, 9 + i));
    must(count_day_atomic(db.store, kDay, 5, db.at(kDay, 20)));
    EXPECT_EQ(db.count("SELECT amount FROM xp_events WHERE reason = 'goal' AND ref_id = 20240313"), 50);
}

TEST(DayCounting, AStreakAwardKeepsTheDayInTheStreakWhenItsScoreFalls) {
    CountingDb db;
    db.focus(db.at(kDay, 9));
    db.xp(db.at(kDay, 9, 30), 2, "streak", 20240313);
    db.violation(db.at(kDay, 10));
    db.violation(db.at(kDay, 11));
    must(storage::write_streak_state(db.store, core::StreakState{3, 3, 0, kYesterday}));
    auto score = must(count_day_atomic(db.store, kDay, 6, db.at(kDay, 20)));
    EXPECT_LT(score, 40);
    EXPECT_EQ(db.text("SELECT current_days || '/' || last_counted FROM streak_state"), "4/2024-03-13");
    EXPECT_EQ(db.count("SELECT count(*) FROM xp_events WHERE reason = 'streak'"), 1);
}

TEST(DayCounting, LevelTokensFromTheLastPaidLevelSkippingLevelOne) {
    CountingDb db;
    // level_for_xp: floor(sqrt(xp + 49)) - 6; 120 xp is level 7, 51 xp is level 4.
    db.tokens(db.at(kYesterday, 9), 1, "level", 2);
    db.xp(db.at(kDay, 8), 51, "bonus");
    auto r = must(recount_day(db.store, kDay, 6, db.at(kDay, 20)));
    EXPECT_EQ(r.news.levels, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(db.text("SELECT group_concat(ref_id) FROM token_ledger WHERE reason = 'level'"), "2,3,4");

    CountingDb fresh;
    fresh.xp(fresh.at(kDay, 8), 2, "bonus");  // level 1
    auto one = must(recount_day(fresh.store, kDay, 6, fresh.at(kDay, 20)));
    EXPECT_TRUE(one.news.levels.empty());
    EXPECT_EQ(fresh.count("SELECT count(*) FROM token_ledger"), 0);
}

TEST(DayCounting, ANegativeDayOfExperienceIsStoredAsZero) {
    CountingDb db;
    db.xp(db.at(kDay, 8), -5, "violation");
    must(count_day_atomic(db.store, kDay, 6, db.at(kDay, 20)));
    EXPECT_EQ(db.count("SELECT xp_earned FROM day_stats"), 0);
}

// A trigger raising on one table a count writes: nothing of the count stays, the data does.
TEST(DayCounting, AFaultAtAnyStepLeavesNothingOfTheCount) {
    for (std::string_view table : {"day_stats", "xp_events", "streak_state", "shelf_items", "achievements",
                                   "stats_checkpoints", "token_ledger", "quests"}) {
        CountingDb db;
        for (int i = 0; i < 6; ++i) db.focus(db.at(kDay, 9 + i));
        db.xp(db.at(kDay, 8), 51, "bonus");  // pays level tokens
        db.bet(kDay, 3, 2);
        must(db.store.execute("INSERT INTO quests (date, code, title, target_value, reward_kind, reward_amount) "
                              "VALUES ('2024-03-13', 'hit_goal', 't', 1, 'token', 1)"));
        must(storage::upsert_stats_checkpoint(db.store, "2024-03-13", "{}"));
        must(storage::upsert_day_stats(db.store, "2024-03-05", core::DayFacts{6, 6, 0, 9000}, 80, 0, 0, 0, 6,
                                       db.at({2024, 3, 5}, 23)));  // the week before: a shelf item
        const std::string before = counted_rows(db);
        const std::string sql = "CREATE TEMP TRIGGER boom_i BEFORE INSERT ON " + std::string(table) +
                                " BEGIN SELECT RAISE(ABORT, 'boom'); END; CREATE TEMP TRIGGER boom_u BEFORE UPDATE ON " +
                                std::string(table) + " BEGIN SELECT RAISE(ABORT, 'boom'); END; " +
                                "CREATE TEMP TRIGGER boom_d BEFORE DELETE ON " + std::string(table) +
                                " BEGIN SELECT RAISE(ABORT, 'boom'); END;";
        must(db.store.exec(sql));
        auto r = count_day_atomic(db.store, kDay, 6, db.at(kDay, 20));
        ASSERT_FALSE(r) << table;
        EXPECT_NE(r.error().find("boom"), std::string::npos) << r.error();
        EXPECT_EQ(counted_rows(db), before) << table;
        EXPECT_EQ(db.count("SELECT count(*) FROM stats_checkpoints"), 1) << table;
        EXPECT_EQ(db.count("SELECT count(*) FROM segments"), 6) << table;
        EXPECT_FALSE(db.store.in_transaction()) << table;
    }
}

TEST(DayCounting, BetSettlesWhenReachedOrWhenItsDayIsOver) {
    CountingDb db;
    db.bet(kDay, 3, 5);
    for (int i = 0; i < 5; ++i) db.focus(db.at(kDay, 9 + i));
    auto r = must(recount_day(db.store, kDay, 6, db.at(kDay, 15)));
    ASSERT_TRUE(r.news.bet);
    EXPECT_TRUE(r.news.bet->won);
    EXPECT_EQ(r.news.bet->payout, 6);
    auto again = must(recount_day(db.store, kDay, 6, db.at(kDay, 16)));
    EXPECT_FALSE(again.news.bet);
    EXPECT_EQ(db.count("SELECT count(*) FROM token_ledger WHERE reason = 'bet_won'"), 1);

    CountingDb lost;
    lost.bet(kDay, 3, 5);
    for (int i = 0; i < 3; ++i) lost.focus(lost.at(kDay, 9 + i));
    must(count_day_atomic(lost.store, kDay, 6, lost.at(kDay, 23)));
    EXPECT_EQ(lost.text("SELECT coalesce(settled_at, 'open') FROM day_bets"), "open");
    auto closed = must(recount_day(lost.store, kDay, 6, lost.at(core::add_days(kDay, 1), 0, 5)));
    ASSERT_TRUE(closed.news.bet);
    EXPECT_FALSE(closed.news.bet->won);
    EXPECT_EQ(lost.count("SELECT payout FROM day_bets"), 0);
    EXPECT_EQ(lost.count("SELECT count(*) FROM token_ledger WHERE reason = 'bet_won'"), 0);
}

TEST(DayCounting, RiskFactsOfToday) {
    CountingDb db;
    EXPECT_EQ(bet::day_risk_facts(db.store, kDay), bet::DayRiskFacts{});
    db.bet(kDay, 3, 6);
    for (int i = 0; i < 8; ++i) db.focus(db.at(kDay, 8 + i));
    must(storage::write_streak_state(db.store, core::StreakState{0, 0, 0, std::nullopt}));
    must(db.store.execute("DELETE FROM day_bets"));
    db.bet(kDay, 3, 10);
    must(storage::upsert_day_stats(db.store, "2024-03-13", core::DayFacts{8}, 70, 0, 0, 0, 6, db.at(kDay, 9)));
    auto f = bet::day_risk_facts(db.store, kDay,
                                 {{"A", 4, false}, {"B", 4, false}, {"C", 9, true}});
    EXPECT_EQ(f.bet_open, 1u);
    EXPECT_EQ(f.bet_needed, 2u);
    EXPECT_EQ(f.quality, 70);
    EXPECT_EQ(f.top_habit, "B");
    EXPECT_EQ(f.top_habit_streak, 4u);
    EXPECT_EQ(f.unmarked_habits, 2u);
}

TEST(DayCounting, LongestFocusRun) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, int, int, const char*>> rows;  // kind, outcome, start s, length s, device
        uint32_t run;
    };
    const std::vector<Case> cases = {
        {"900 s apart", {{"focus", "completed", 0, 1500, "a"}, {"focus", "completed", 2400, 1500, "a"}}, 2},
        {"901 s apart", {{"focus", "completed", 0, 1500, "a"}, {"focus", "completed", 2401, 1500, "a"}}, 1},
        {"a skipped break between", {{"focus", "completed", 0, 1500, "a"}, {"break_short", "skipped", 1500, 0, "a"},
                                     {"focus", "completed", 1500, 1500, "a"}}, 2},
        {"an aborted break", {{"focus", "completed", 0, 1500, "a"}, {"break_short", "aborted", 1500, 100, "a"},
                              {"focus", "completed", 1600, 1500, "a"}}, 1},
        {"a skipped focus", {{"focus", "completed", 0, 1500, "a"}, {"focus", "skipped", 1500, 60, "a"},
                             {"focus", "completed", 1560, 1500, "a"}, {"focus", "completed", 3060, 1500, "a"}}, 2},
        {"two devices", {{"focus", "completed", 0, 1500, "a"}, {"focus", "completed", 0, 1500, "b"}}, 1},
        {"two devices in turn", {{"focus", "completed", 0, 1500, "a"}, {"focus", "aborted", 600, 60, "b"},
                                 {"focus", "completed", 2400, 1500, "a"}, {"focus", "completed", 3000, 1500, "b"},
                                 {"focus", "completed", 4800, 1500, "a"}}, 3},
        {"across midnight", {{"focus", "completed", 84600, 1500, "a"}, {"focus", "completed", 87900, 1500, "a"}}, 1},
    };
    for (const Case& c : cases) {
        CountingDb db(3 * 3600);
        for (auto [kind, outcome, start, secs, device] : c.rows)
            db.segment(kind, outcome, db.at(kDay, 0, 0, start), secs, std::nullopt, device);
        EXPECT_EQ(must(stats::longest_focus_run(db.store)), c.run) << c.name;
    }
    // A start written with an offset is placed by its instant, not its text: the aborted focus
    // at 09:40 UTC breaks the run of the two around it.
    CountingDb db(0);
    db.focus(db.at(kDay, 9));
    db.focus(db.at(kDay, 10));
    must(db.store.execute("INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, "
                          "worked_secs, mode) VALUES (99, 'dev1', 'focus', 1500, ?1, ?2, 'aborted', 60, 'scheduled')",
                          core::format_date(kDay) + "T11:40:00+02:00", core::format_date(kDay) + "T11:41:00+02:00"));
    EXPECT_EQ(must(stats::longest_focus_run(db.store)), 1u);
}

TEST(DayCounting, NearAchievementRule) {
    static constexpr uint32_t kThresholds[] = {3, 30, 100};
    core::AchievementFamily family = *core::find_achievement_family("clean");
    family.thresholds = kThresholds;
    for (auto [value, next] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {29, 30}, {99, 100}, {28, 0}, {2, 0}, {100, 0}, {250, 0}, {0, 0}}) {
        auto near = stats::near_achievement(family, value);
        if (next == 0) {
            EXPECT_FALSE(near) << value;
            continue;
        }
        ASSERT_TRUE(near) << value;
        EXPECT_EQ(near->achievement.code, "clean_" + std::to_string(next));
        EXPECT_EQ(near->fact, value);
        EXPECT_EQ(near->next, next);
    }
}

TEST(DayCounting, StreakStateJsonReader) {
    auto s = must(storage::read_streak_state_json(R"( {"best":5,"current":2,"freezes":1,"x":[1],"last_counted":"2024-03-13"})"));
    EXPECT_EQ(s, (core::StreakState{2, 5, 1, kDay}));
    EXPECT_EQ(must(storage::read_streak_state_json("[2,5,1,null]")), (core::StreakState{2, 5, 1, std::nullopt}));
    EXPECT_EQ(must(storage::read_streak_state_json(R"({"current":1,"best":1,"freezes":0})")).last_counted, std::nullopt);
    struct Bad {
        const char* text;
        const char* message;
    };
    for (const Bad& b : std::initializer_list<Bad>{
             {R"({"current":1,"freezes":0})", "missing field `best`"},
             {R"({"current":1,"best":1,"best":2,"freezes":0})", "duplicate field `best`"},
             {"[1,2,3]", "struct StreakState with 4 elements"},
             {R"({"current":-1,"best":1,"freezes":0})", "invalid"}}) {
        auto r = storage::read_streak_state_json(b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_NE(r.error().text().find(b.message), std::string::npos) << r.error().text();
    }
}

TEST(DayCounting, RebuildRestartsFromTheLastCheckpointBeforeTheStart) {
    CountingDb db;
    const core::Date first{2024, 3, 1};
    for (int d = 0; d < 10; ++d)
        for (int i = 0; i < 6; ++i) db.focus(db.at(core::add_days(first, d), 9 + i));
    const core::UtcTime now = db.at({2024, 3, 10}, 20);
    EXPECT_EQ(must(stats::rebuild_all_stats(db.store, now)), 10u);
    EXPECT_EQ(db.count("SELECT count(*) FROM stats_checkpoints"), 10);
    EXPECT_EQ(db.count("SELECT current_days FROM streak_state"), 10);
    const std::string full = counted_rows(db);

    must(count_day_atomic(db.store, {2024, 3, 5}, 6, now));  // drops checkpoints from 03-05 on
    EXPECT_EQ(db.text("SELECT max(date) FROM stats_checkpoints"), "2024-03-04");
    EXPECT_EQ(must(stats::rebuild_stats(db.store, core::Date{2024, 3, 8}, now)), 6u);  // 03-05 .. 03-10
    EXPECT_EQ(counted_rows(db), full);

    must(storage::upsert_stats_checkpoint(db.store, "2024-03-02", "not json"));
    must(db.store.execute("DELETE FROM stats_checkpoints WHERE date > '2024-03-02'"));
    EXPECT_EQ(must(stats::rebuild_stats(db.store, core::Date{2024, 3, 3}, now)), 10u);  // a full rebuild
    EXPECT_EQ(db.count("SELECT count(*) FROM stats_checkpoints"), 10);
    EXPECT_EQ(must(stats::rebuild_stats(db.store, core::Date{2024, 2, 1}, now)), 10u);
    // The shelf is only added to, so a recount of the first day also ranks the week before it.
    EXPECT_EQ(db.text("SELECT current_days || '/' || best_days FROM streak_state"), "10/10");
    EXPECT_EQ(db.count("SELECT sum(xp_earned) FROM day_stats"), 45);
}

TEST(DayCounting, FreezesBoughtAroundTheStreakAwardReplayInTheirPlace) {
    CountingDb db;
    const core::Date d{2024, 3, 13};
    db.tokens(db.at(d, 10), -5, "freeze");
    db.tokens(db.at(d, 20), -5, "freeze");
    db.xp(db.at(d, 15), 2, "streak", 20240313);
    must(storage::write_streak_state(db.store, core::StreakState{1, 1, 0, std::nullopt}));
    must(stats::replay_freeze_purchases(db.store, d, true));
    EXPECT_EQ(must(storage::read_streak_state(db.store)).freezes, 1u);
    must(stats::replay_freeze_purchases(db.store, d, false));
    EXPECT_EQ(must(storage::read_streak_state(db.store)).freezes, 2u);
}

TEST(DayCounting, ReplayStartsAtTheEarliestDatePendingRowsPoint) {
    CountingDb db(3 * 3600);
    const core::UtcTime now = db.at({2024, 3, 14}, 12);
    for (int d = 8; d <= 14; ++d) db.focus(db.at({2024, 3, static_cast<unsigned>(d)}, 9));
    must(stats::rebuild_all_stats(db.store, now));
    auto pending = [&](std::string_view table, std::string_view payload) {
        must(db.store.execute("INSERT INTO sync_stats_pending (table_name, payload) VALUES (?1, ?2)", table, payload));
    };
    // 23:30 UTC on 10 March is 11 March at +03:00: the rebuild restarts from the 10th's checkpoint.
    pending("xp_events", R"({"ts":"2024-03-10T23:30:00Z"})");
    pending("notes", R"({"origin":"typed","created_at":"2024-03-01"})");
    pending("segments", R"({"started_at":"2024-03-20 10:00:00Z"})");  // the future: ignored
    pending("tasks", R"({"created_at":"2024-03-02","completed_at":"2024-03-12t08:00:00Z"})");
    pending("settings", R"({"key":"theme"})");
    pending("tasks", R"({"created_at":"2024-03-01","completed_at":null})");
    pending("tasks", "not json");
    pending("segments", "not json");
    EXPECT_EQ(must(stats::replay_pending_stats(db.store, now)), 4u);  // 11 .. 14
    EXPECT_EQ(db.count("SELECT count(*) FROM sync_stats_pending"), 0);

    pending("violations", R"({"ts":"2024-03-13"})");
    pending("habits", R"({"id":1})");
    pending("xp_events", R"({"ts":"2024-03-01T00:00:00Z"})");
    EXPECT_EQ(must(stats::replay_pending_stats(db.store, now)), 7u);  // full
    EXPECT_EQ(db.count("SELECT count(*) FROM sync_stats_pending"), 0);

    pending("settings", R"({"key":"daily_goal","value":"3"})");
    EXPECT_EQ(must(stats::replay_pending_stats(db.store, now)), 1u);  // from the 13th's checkpoint: today only
}

TEST(DayCounting, ClosingRecountsDaysCountedBeforeTheyEndedAndOpenBets) {
    CountingDb db;
    AppState state;
    const core::Date today{2024, 6, 10};
    db.focus(db.at({2024, 6, 7}, 9));
    db.focus(db.at({2024, 6, 8}, 9));
    db.bet({2024, 3, 1}, 2, 1);  // ninety-odd days ago, still open
    // The 7th was counted after it ended, the 8th at 21:00 on the day.
    must(storage::upsert_day_stats(db.store, "2024-06-07", core::DayFacts{}, 0, 0, 0, 0, 6, db.at({2024, 6, 8}, 1)));
    must(storage::upsert_day_stats(db.store, "2024-06-08", core::DayFacts{}, 0, 0, 0, 0, 6, db.at({2024, 6, 8}, 21)));
    state.store = std::move(db.store);
    stats::close_unclosed_days(state, today, db.at(today, 0, 5));
    storage::Store& s = *state.store;
    auto rows = must(storage::day_stats_between(s, "2024-01-01", "2024-12-31"));
    std::vector<std::string> dates;
    for (auto& r : rows) dates.push_back(r.date);
    EXPECT_EQ(dates, (std::vector<std::string>{"2024-03-01", "2024-06-07", "2024-06-08", "2024-06-09"}));
    EXPECT_EQ(must(storage::get_day_bet(s, "2024-03-01"))->settled, true);
    EXPECT_TRUE(state.pending_news.bet);
    db.store = std::move(*state.store);
}

// Each day of the backfill unlocks what the history reaches at that point, also when a later
// day's recount lowers it again: here the row of the 3rd, counted under the old rules. Its levels
// and its hundred are there from the first day on; the fifth hour of focus only from the 2nd; the
// seven days without spending only at the last.
TEST(DayCounting, TheBackfillUnlocksAfterEveryDay) {
    CountingDb db;
    db.focus(db.at({2024, 3, 1}, 9));
    for (int h = 9; h < 13; ++h) db.focus(db.at({2024, 3, 2}, h));
    db.focus(db.at({2024, 3, 3}, 9), "aborted");
    for (unsigned d = 4; d <= 7; ++d) db.focus(db.at({2024, 3, d}, 9));
    must(storage::upsert_day_stats(db.store, "2024-03-03", core::DayFacts{10, 6, 0, 12000}, 100, 0, 120, 0, 6,
                                   db.at({2024, 3, 3}, 23)));
    must(stats::run_xp_v2_backfill(db.store, db.at({2024, 6, 10}, 12)));
    EXPECT_EQ(db.count("SELECT quality_score + xp_earned + focus_secs FROM day_stats WHERE date = '2024-03-03'"), 0);
    EXPECT_EQ(db.text("SELECT group_concat(code, ',') FROM (SELECT code FROM achievements WHERE code LIKE 'focus%' "
                      "OR code LIKE 'frugal%' OR code LIKE 'perfect%' OR code LIKE 'level%' ORDER BY code)"),
              "focus_5,frugal_7,level_2,level_3,level_5,level_7,perfect_1");
    EXPECT_EQ(db.text("SELECT value FROM settings WHERE key = 'xp_v2_backfill'"), "1");
}

TEST(DayCounting, ShelfRanksTheLastFinishedWeeks) {
    CountingDb db;
    const core::Date wednesday{2024, 3, 13};
    // The first count ever, with statistics only of today: no item.
    db.focus(db.at(wednesday, 9));
    must(count_day_atomic(db.store, wednesday, 6, db.at(wednesday, 20)));
    EXPECT_EQ(db.count("SELECT count(*) FROM shelf_items"), 0);

    // Five clean days of the week before with a quality of about 80: rank 4 at most.
    for (unsigned d = 4; d <= 8; ++d) {
        must(storage::upsert_day_stats(db.store, core::format_date({2024, 3, d}), core::DayFacts{6, 6, 0, 9000}, 80, 0,
                                       0, 0, 6, db.at(wednesday, 8)));
    }
    must(count_day_atomic(db.store, wednesday, 6, db.at(wednesday, 21)));
    EXPECT_EQ(db.text("SELECT week_start || ':' || rank FROM shelf_items"), "2024-03-04:4");
    const std::string earned = db.text("SELECT earned_at FROM shelf_items");

    db.tokens(db.at(wednesday, 10), -3, "rank", 20240304);
    db.tokens(db.at(wednesday, 10), -3, "shop:fifth_rank");
    must(count_day_atomic(db.store, wednesday, 6, db.at(wednesday, 22)));
    EXPECT_EQ(db.text("SELECT rank || earned_at FROM shelf_items"), "5" + earned);
}

TEST(DayCounting, QuestsProgressAndPayOnceInsideTheirDay) {
    CountingDb db(3 * 3600);
    auto quest = [&](std::string_view code, int64_t target, std::string_view kind, int64_t amount,
                     std::optional<std::string> text = std::nullopt) {
        must(db.store.execute("INSERT INTO quests (date, code, title, target_value, reward_kind, reward_amount, "
                              "target_text) VALUES ('2024-03-13', ?1, 't', ?2, ?3, ?4, ?5)",
                              code, target, kind, amount, text));
    };
    quest("morning_focus", 1, "token", 2);
    quest("avoid_top", 1, "xp", 10, "news.test");
    quest("clean_day", 0, "xp", 5);
    db.focus(db.at(kDay, 14));  // not morning
    db.violation(db.at(kDay, 15), "other.test");
    must(count_day_atomic(db.store, kDay, 6, db.at(kDay, 20)));
    EXPECT_EQ(db.text("SELECT group_concat(code || progress || (completed_at IS NOT NULL), ',') FROM quests"),
              "morning_focus00,avoid_top11,clean_day00");

    db.focus(db.at(kDay, 13, 59));  // morning
    auto r = must(recount_day(db.store, kDay, 6, db.at(core::add_days(kDay, 1), 0, 10)));
    EXPECT_EQ(r.news.quests.size(), 1u);
    EXPECT_EQ(db.count("SELECT delta FROM token_ledger WHERE reason = 'quest:morning_focus'"), 1);
    EXPECT_EQ(db.text("SELECT ts FROM token_ledger WHERE reason = 'quest:morning_focus'"),
              storage::utc_text(db.at(kDay, 23, 59, 59)));
    must(recount_day(db.store, kDay, 6, db.at(core::add_days(kDay, 1), 0, 20)));
    EXPECT_EQ(db.count("SELECT count(*) FROM token_ledger WHERE reason LIKE 'quest:%'"), 1);
    EXPECT_EQ(db.count("SELECT count(*) FROM xp_events WHERE reason LIKE 'quest:%'"), 1);  // avoid_top
}

TEST(DayCounting, WishAndPurchases) {
    CountingDb db;
    const core::ShopGood* priced = nullptr;
    for (const core::ShopGood& g : core::shop_catalogue())
        if (g.sold && g.kind == core::GoodKind::sky) {
            priced = &g;
            break;
        }
    ASSERT_NE(priced, nullptr);
    const std::string code(priced->code);
    EXPECT_EQ(must(stats::affordable_wish(db.store, 1000)), std::nullopt);  // no wish
    must(storage::set_setting(db.store, "wish", "no_such_good"));
    EXPECT_EQ(must(stats::affordable_wish(db.store, 1000)), std::nullopt);
    must(storage::set_setting(db.store, "wish", code));
    EXPECT_EQ(must(stats::affordable_wish(db.store, priced->cost - 1)), std::nullopt);
    auto wish = must(stats::affordable_wish(db.store, priced->cost));
    ASSERT_TRUE(wish);
    EXPECT_EQ(wish->code, code);

    db.tokens(db.at(kDay, 9), -3, "shop:" + code + ":break_long");
    EXPECT_FALSE(must(stats::is_good_owned(db.store, code, "focus")));
    EXPECT_TRUE(must(stats::is_good_owned(db.store, code, "break_long")));
    db.tokens(db.at(kDay, 9), -3, "shop:" + code);
    EXPECT_TRUE(must(stats::is_good_owned(db.store, code, "focus")));
    EXPECT_TRUE(stats::is_retired_good("boost"));
    EXPECT_FALSE(stats::is_retired_good(code));
}

TEST(DayCounting, NewsJsonAndMerge) {
    stats::DayNews a, b;
    a.levels = {2};
    a.goal = stats::GoalNews{6, 6, 25};
    b.levels = {3};
    b.streak = stats::StreakNews{4, 8};
    stats::merge_day_news(a, std::move(b));
    const auto j = stats::day_news_json(a, core::Language::Russian);
    EXPECT_EQ(j.dump(),
              R"({"levels":[2,3],"achievements":[],"guests":[],"bet":null,"goal":{"done":6,"goal":6,"xp":25},)"
              R"("quests":[],"streak":{"days":4,"xp":8},"near":[],"wish":null})");
}

}  // namespace
}  // namespace orvane::app::testing
