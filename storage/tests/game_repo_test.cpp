#include "storage/game_repo.hpp"

#include <gtest/gtest.h>

#include "storage/ids.hpp"
#include "storage/stats_repo.hpp"
#include "storage/stored_numbers.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct LedgerTest : RepoTest {
    const orvane::core::UtcTime t0 = at("2024-05-01T10:00:00Z");

    // A ledger row as synchronisation stores it, with its own device and id.
    void raw_token(const char* ts, const char* dev, int64_t id, int64_t delta, const char* reason = "shop") {
        ok(store.execute("INSERT INTO token_ledger (id, device_id, ts, delta, reason) VALUES (?1, ?2, ?3, ?4, ?5)", id, dev,
                         ts, delta, reason));
    }
    void raw_xp(const char* ts, int64_t amount, const char* reason, std::optional<int64_t> ref) {
        ok(store.execute("INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) "
                         "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM xp_events), 'phone', ?1, ?2, ?3, ?4)",
                         ts, amount, reason, ref));
    }
    void day(const char* date, int64_t xp = 0) {
        ok(store.execute("INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, "
                         "quality_score, xp_earned, computed_at) VALUES (?1, 0, 0, 0, 0, 0, ?2, '2024-05-01T00:00:00Z')",
                         date, xp));
    }
};

}  // namespace

TEST_F(LedgerTest, EmptyLedgerReadsAsZeroAndNone) {
    EXPECT_EQ(ok(token_balance(store)), 0);
    EXPECT_EQ(ok(tokens_spent_between(store, t0, at("2024-05-02T00:00:00Z"))), 0);
    EXPECT_EQ(ok(last_rewarded_level(store)), 0u);
    EXPECT_EQ(ok(replay_wallet_debt(store)), (TokenOverdraft{std::nullopt, 0}));
    EXPECT_EQ(ok(no_spend_streak_days(store, "+0 seconds")), 0u);
    EXPECT_EQ(ok(count_token_entries(store, "never")), 0u);
    EXPECT_EQ(ok(total_xp_earned(store)), 0);
    EXPECT_EQ(ok(first_xp_award_time(store, "task", 1, t0, t0)), std::nullopt);
}

TEST_F(LedgerTest, AppendsCarryThisDeviceABandIdAndWholeSeconds) {
    ok(insert_xp_event(store, at("2024-05-01T10:00:00.900Z"), 25, "focus", std::nullopt));
    ok(insert_token_entry(store, t0, -3, "spent:break", std::nullopt));
    for (const char* table : {"xp_events", "token_ledger"}) {
        SCOPED_TRACE(table);
        auto row = ok(store.query_row<int64_t, std::string, std::string, std::optional<int64_t>>(
            std::string("SELECT id, device_id, ts, ref_id FROM ") + table));
        ASSERT_TRUE(row);
        EXPECT_EQ(std::get<0>(*row), band_start(device) + 1);
        EXPECT_EQ(std::get<1>(*row), device);
        EXPECT_EQ(std::get<2>(*row), "2024-05-01T10:00:00Z");
        EXPECT_EQ(std::get<3>(*row), std::nullopt);
    }
}

TEST_F(LedgerTest, OnceOnlyAppendsFollowThePartialUniqueIndexes) {
    struct Case {
        bool tokens;
        const char* reason;
        int64_t ref;
        bool second_writes;
    };
    const Case cases[] = {
        {false, "goal", 20240501, false},         {false, "streak", 20240501, false},
        {false, "focus", 20240501, true},         {false, "task", 42, false},
        {false, "quest:focus_3", 20240501, false}, {false, "quest:focus_3", 19691231, true},
        {false, "habit:2024-05-01:0", 7, false},   {true, "level", 4, false},
        {true, "bet_won", 20240501, false},       {true, "quest:focus_3", 20240501, false},
        {true, "focus_clean", 20240501, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.tokens ? " tokens" : " xp"));
        auto once = [&] {
            return ok(c.tokens ? insert_token_entry_once(store, t0, 1, c.reason, c.ref)
                               : insert_xp_event_once(store, t0, 1, c.reason, c.ref));
        };
        EXPECT_TRUE(once());
        EXPECT_EQ(once(), c.second_writes);
        // The same award of the next day is a different award.
        EXPECT_TRUE(c.tokens ? ok(insert_token_entry_once(store, t0, 1, c.reason, c.ref + 1))
                             : ok(insert_xp_event_once(store, t0, 1, c.reason, c.ref + 1)));
    }
    // A plain append that meets an index fails instead.
    auto again = insert_token_entry(store, t0, 1, "level", 4);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code & 0xff, 19 /* SQLITE_CONSTRAINT */);
}

TEST_F(LedgerTest, HabitFlipsGiveAndTakeBackOnePerChange) {
    struct Step {
        bool marked;
        bool writes;
        int64_t net;
    };
    const Step steps[] = {{true, true, 5},  {true, false, 5},  {false, true, 0},
                          {false, false, 0}, {true, true, 5}};
    for (const auto& s : steps) {
        EXPECT_EQ(ok(toggle_habit_xp(store, 7, "2024-05-01", s.marked, 5, t0)), s.writes);
        EXPECT_EQ(count(store, "SELECT coalesce(sum(amount), 0) FROM xp_events WHERE ref_id = 7"), s.net);
    }
    EXPECT_EQ(count_rows("SELECT count(*) FROM xp_events WHERE reason IN "
                         "('habit:2024-05-01:0', 'habit:2024-05-01:1', 'habit:2024-05-01:2')"),
              3);
    // Another day and another habit start from nothing.
    EXPECT_TRUE(ok(toggle_habit_xp(store, 7, "2024-05-02", true, 5, t0)));
    EXPECT_TRUE(ok(toggle_habit_xp(store, 8, "2024-05-01", true, 5, t0)));
    // A flip by another device counts: the award it stands for is taken back by ours.
    raw_xp("2024-05-01T11:00:00Z", 5, "habit:2024-05-03:0", 7);
    EXPECT_FALSE(ok(toggle_habit_xp(store, 7, "2024-05-03", true, 5, t0)));
    EXPECT_TRUE(ok(toggle_habit_xp(store, 7, "2024-05-03", false, 5, t0)));
    EXPECT_EQ(count_rows("SELECT count(*) FROM xp_events WHERE reason = 'habit:2024-05-03:1' AND amount = -5"), 1);
}

TEST_F(LedgerTest, OverdraftReplaysByTimeDeviceAndId) {
    struct Row {
        const char* ts;
        const char* dev;
        int64_t id;
        int64_t delta;
    };
    struct Case {
        std::vector<Row> rows;
        TokenOverdraft want;
    };
    const Case cases[] = {
        {{{"2024-05-01T10:00:00Z", "a", 1, 2}, {"2024-05-01T10:01:00Z", "a", 2, -3}, {"2024-05-01T10:02:00Z", "a", 3, 1}},
         {std::nullopt, 0}},
        {{{"2024-05-01T10:00:00Z", "a", 1, 1}, {"2024-05-01T10:01:00Z", "a", 2, -2}, {"2024-05-01T10:02:00Z", "a", 3, -1}},
         {"a:2", 2}},
        {{{"2024-05-01T10:00:00Z", "a", 1, 1},
          {"2024-05-01T10:01:00Z", "a", 2, -2},
          {"2024-05-01T10:02:00Z", "a", 3, 3},
          {"2024-05-01T10:03:00Z", "a", 4, -4}},
         {"a:4", 2}},
        // Time first (the later-inserted row is older), then device id, then row id.
        {{{"2024-05-01T10:05:00Z", "b", 1, -2},
          {"2024-05-01T10:05:00Z", "a", 5, -1},
          {"2024-05-01T10:05:00Z", "a", 3, -2},
          {"2024-05-01T09:00:00Z", "z", 9, 3}},
         {"b:1", 2}},
        {{{"2024-05-01T10:00:00Z", "a", 1, 5}}, {std::nullopt, -5}},
    };
    for (const auto& c : cases) {
        ok(store.execute("DELETE FROM token_ledger"));
        for (const auto& r : c.rows) raw_token(r.ts, r.dev, r.id, r.delta);
        EXPECT_EQ(ok(replay_wallet_debt(store)), c.want) << c.want.marker.value_or("none");
    }
}

TEST_F(LedgerTest, NoSpendRunCountsRecordedDaysBackToTheLastLocalSpend) {
    struct Case {
        std::vector<const char*> spends;  // instants of negative entries
        std::string modifier;
        uint32_t want;
    };
    const Case cases[] = {
        {{}, "+0 seconds", 3},
        {{"2024-05-02T12:00:00Z"}, "+0 seconds", 1},  // 05-04 counts, 05-03 has no row, 05-02 stops
        {{"2024-05-04T08:00:00Z"}, "+0 seconds", 0},
        {{"2024-04-20T08:00:00Z"}, "+0 seconds", 3},  // before the earliest recorded day
        {{"2024-05-03T22:30:00Z"}, "+0 seconds", 1},
        {{"2024-05-03T22:30:00Z"}, day_zone_modifier(10800), 0},  // locally 05-04
        {{"2024-05-01T01:00:00Z"}, day_zone_modifier(-7200), 3},  // locally 04-30
    };
    day("2024-05-01");
    day("2024-05-02");
    day("2024-05-04");
    raw_token("2024-05-04T09:00:00Z", "a", 1, 10, "focus_clean");  // earnings never break the run
    for (const auto& c : cases) {
        ok(store.execute("DELETE FROM token_ledger WHERE delta < 0"));
        int64_t id = 100;
        for (const char* ts : c.spends) raw_token(ts, "a", ++id, -1);
        EXPECT_EQ(ok(no_spend_streak_days(store, c.modifier)), c.want) << (c.spends.empty() ? "none" : c.spends[0]);
    }
}

TEST_F(LedgerTest, NoSpendRunIsZeroWhenTheRecordedEndsDoNotRead) {
    day("2024-05-02");
    day("not a date");  // sorts after every digit: the latest "day"
    EXPECT_EQ(ok(no_spend_streak_days(store, "+0 seconds")), 0u);
}

TEST_F(LedgerTest, WindowsAreHalfOpenAndSumsCountEveryDevice) {
    const auto from = at("2024-05-01T10:00:00Z"), to = at("2024-05-01T11:00:00Z");
    ok(insert_xp_event(store, from, 10, "focus", std::nullopt));
    ok(insert_xp_event(store, at("2024-05-01T10:30:00Z"), -4, "violation", std::nullopt));
    ok(insert_xp_event(store, to, 99, "focus", std::nullopt));  // at `to`: outside
    raw_xp("2024-05-01T10:10:00Z", 7, "focus", std::nullopt);
    EXPECT_EQ(ok(sum_xp_for_reason(store, "focus", from, to)), 17);
    EXPECT_TRUE(ok(count_xp_events(store, "violation", from, to)));
    EXPECT_FALSE(ok(count_xp_events(store, "cycle", from, to)));
    auto amounts = ok(xp_amounts_between(store, from, to));
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts, (std::vector<int64_t>{-4, 7, 10}));

    raw_token("2024-05-01T10:00:00Z", "a", 1, 20, "level");
    raw_token("2024-05-01T10:20:00Z", "b", 2, -5, "freeze");
    raw_token("2024-05-01T10:40:00Z", "a", 3, -2, "freeze");
    raw_token("2024-05-01T11:00:00Z", "a", 4, -9, "freeze");
    ok(insert_token_entry(store, at("2024-04-01T00:00:00Z"), 1, "level", 3));
    ok(insert_token_entry(store, at("2024-04-01T00:00:00Z"), 1, "level", 12));
    EXPECT_EQ(ok(token_balance(store)), 20 - 5 - 2 - 9 + 2);
    EXPECT_EQ(ok(tokens_spent_between(store, from, to)), -7);
    EXPECT_EQ(ok(token_entry_times(store, "freeze", from, to)),
              (std::vector<std::string>{"2024-05-01T10:20:00Z", "2024-05-01T10:40:00Z"}));
    EXPECT_EQ(ok(count_token_entries(store, "freeze")), 3u);
    EXPECT_EQ(ok(count_token_entries_between(store, "freeze", from, to)), 2u);
    EXPECT_EQ(ok(count_token_entries_for_ref(store, "level", 12)), 1u);
    EXPECT_EQ(ok(last_rewarded_level(store)), 12u);  // the NULL ref of row 1 does not count
}

TEST_F(LedgerTest, FirstAwardIsFoundByItsReferenceOrByTheWindowForLegacyRows) {
    const auto from = at("2024-05-01T00:00:00Z"), to = at("2024-05-02T00:00:00Z");
    raw_xp("2024-04-30T23:59:59Z", 5, "task", std::nullopt);  // legacy, before the window
    EXPECT_EQ(ok(first_xp_award_time(store, "task", 42, from, to)), std::nullopt);
    EXPECT_FALSE(ok(xp_awarded(store, "task", 42, from, to)));
    raw_xp("2024-05-01T09:00:00Z", 5, "task", std::nullopt);  // legacy, inside
    EXPECT_EQ(ok(first_xp_award_time(store, "task", 42, from, to)), "2024-05-01T09:00:00Z");
    raw_xp("2024-03-01T09:00:00Z", 5, "task", 42);  // by reference, long before the window
    EXPECT_EQ(ok(first_xp_award_time(store, "task", 42, from, to)), "2024-03-01T09:00:00Z");
    EXPECT_TRUE(ok(xp_awarded(store, "task", 42, from, to)));
    EXPECT_FALSE(ok(xp_awarded(store, "goal", 42, from, to)));
}

TEST_F(LedgerTest, LifetimeExperienceIsTheSumOfTheDayFigures) {
    ok(insert_xp_event(store, t0, 1000, "focus", std::nullopt));
    day("2024-05-01", 40);
    day("2024-05-02", 35);
    EXPECT_EQ(ok(total_xp_earned(store)), 75);
}

TEST(StoredNumbers, CountsClampAtZeroAndKeepTheirWidth) {
    EXPECT_EQ(clamped_count(-3), 0u);
    EXPECT_EQ(clamped_count((int64_t{1} << 32) + 5), 5u);  // the low 32 bits
    EXPECT_EQ(clamped_unsigned<uint32_t>(-1), 0u);
    EXPECT_EQ(clamped_unsigned<uint32_t>(int64_t{1} << 40), UINT32_MAX);
}
