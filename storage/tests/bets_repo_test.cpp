#include "storage/bets_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct BetsTest : RepoTest {
    // A bet placed earlier, here or on another device.
    void place(const char* date, int64_t staked = 3, int64_t goal = 4, const char* dev = "phone") {
        ok(store.execute("INSERT INTO day_bets (date, staked, goal, placed_at, device_id) "
                         "VALUES (?1, ?2, ?3, '2024-04-01T08:00:00Z', ?4)",
                         date, staked, goal, dev));
    }
};

}  // namespace

TEST_F(BetsTest, OpenBetsStrictlyBeforeTheDayOldestFirst) {
    EXPECT_TRUE(ok(unsettled_bet_dates(store, "2024-05-10")).empty());
    for (const char* d : {"2024-05-03", "2024-05-01", "2024-05-02", "2024-05-10"}) place(d);
    ok(settle_day_bet(store, "2024-05-02", 0, at("2024-05-03T00:00:00Z")));
    EXPECT_EQ(ok(unsettled_bet_dates(store, "2024-05-10")), (std::vector<std::string>{"2024-05-01", "2024-05-03"}));
}

TEST_F(BetsTest, ReadsOpenWonAndLostBets) {
    EXPECT_EQ(ok(get_day_bet(store, "2024-05-01")), std::nullopt);
    place("2024-05-01", 5, 6);
    place("2024-05-02", 2, 3);
    place("2024-05-03", 2, 3);
    ok(settle_day_bet(store, "2024-05-02", 0, at("2024-05-03T00:00:00Z")));
    ok(settle_day_bet(store, "2024-05-03", 6, at("2024-05-04T00:00:00Z")));
    EXPECT_EQ(ok(get_day_bet(store, "2024-05-01")), (DayBet{"2024-05-01", 5, 6, std::nullopt, false}));
    EXPECT_EQ(ok(get_day_bet(store, "2024-05-02")), (DayBet{"2024-05-02", 2, 3, 0, true}));
    EXPECT_EQ(ok(get_day_bet(store, "2024-05-03")), (DayBet{"2024-05-03", 2, 3, 6, true}));
}

TEST_F(BetsTest, SettlesOnceAndStampsTheRowForSync) {
    place("2024-05-01");
    ok(settle_day_bet(store, "2024-05-09", 9, at("2024-05-10T00:00:00Z")));  // no bet: nothing, no error
    ok(set_setting(store, "sync_on", "1"));
    ok(settle_day_bet(store, "2024-05-01", 6, at("2024-05-02T00:00:00Z")));
    const int64_t queued = count_rows("SELECT count(*) FROM sync_outbox WHERE table_name = 'day_bets'");
    EXPECT_GE(queued, 1);
    ok(settle_day_bet(store, "2024-05-01", 1, at("2024-05-03T00:00:00Z")));
    auto row = ok(store.query_row<int64_t, std::string, std::string>(
        "SELECT payout, settled_at, device_id FROM day_bets WHERE date = '2024-05-01'"));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(int64_t{6}, std::string("2024-05-02T00:00:00Z"), device));
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_outbox WHERE table_name = 'day_bets'"), queued);
}

TEST_F(BetsTest, GoalOutsideThirtyTwoBitsFailsTheRead) {
    for (int64_t goal : {int64_t{-1}, int64_t{1} << 32}) {
        ok(store.execute("DELETE FROM day_bets"));
        place("2024-05-01", 1, goal);
        EXPECT_FALSE(get_day_bet(store, "2024-05-01")) << goal;
    }
}
