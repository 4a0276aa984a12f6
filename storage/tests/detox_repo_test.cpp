#include "storage/detox_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct DetoxTest : RepoTest {
    // A session as the phone's synchronised row stores it.
    void session(int64_t id, const char* dev, const char* ended, const char* outcome = "completed",
                 int64_t planned = 1800, std::optional<std::string> guest = std::nullopt) {
        ok(store.execute("INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, "
                         "broken_by, guest_code, guest_variant) VALUES (?1, ?2, '2024-05-01T08:00:00Z', ?3, ?4, ?5, "
                         "CASE WHEN ?5 = 'completed' THEN NULL ELSE 'unlock' END, ?6, CASE WHEN ?6 IS NULL THEN NULL "
                         "ELSE 'base' END)",
                         id, dev, ended, planned, outcome, guest));
    }
    void reward(const char* table, const char* dev, int64_t ref, int64_t value, const char* reason = "detox") {
        const std::string col = std::string(table) == "xp_events" ? "amount" : "delta";
        ok(store.execute(std::string("INSERT INTO ") + table + " (id, device_id, ts, " + col +
                             ", reason, ref_id) VALUES ((SELECT coalesce(max(id), 0) + 1 FROM " + table +
                             "), ?1, '2024-05-01T09:00:00Z', ?2, ?3, ?4)",
                         dev, value, reason, ref));
    }
};

}  // namespace

TEST_F(DetoxTest, EmptyTableGivesEmptyListsAndZeroTotals) {
    EXPECT_TRUE(ok(detox_devices(store)).empty());
    EXPECT_TRUE(ok(detox_completed_days(store, "phone", 0)).empty());
    EXPECT_TRUE(ok(detox_sessions_between(store, "phone", at("2000-01-01T00:00:00Z"), at("2100-01-01T00:00:00Z"))).empty());
    EXPECT_EQ(ok(detox_totals(store)), DetoxTotals{});
}

TEST_F(DetoxTest, CompletedDaysAreLocalDaysOfTheDevicesCompletedSessions) {
    session(1, "phone", "2024-05-01T22:30:00Z");
    session(2, "phone", "2024-05-01T10:00:00Z");
    session(3, "phone", "2024-05-03T10:00:00Z", "broken");
    session(4, "tablet", "2024-05-04T10:00:00Z");
    session(5, "phone", "damaged");
    struct Case {
        int32_t offset;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, {"2024-05-01"}},
        {10800, {"2024-05-01", "2024-05-02"}},  // 22:30 UTC is the next local day
        {-43200, {"2024-04-30", "2024-05-01"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ok(detox_completed_days(store, "phone", c.offset)), c.want) << c.offset;
    EXPECT_EQ(ok(detox_devices(store)), (std::vector<std::string>{"phone", "tablet"}));
}

TEST_F(DetoxTest, SessionsOfAPeriodCarryTheirOwnDevicesRewards) {
    session(1, "phone", "2024-05-01T10:00:00Z", "completed", 1800, "fox");
    session(2, "phone", "2024-05-01T12:00:00Z", "broken", 3600);
    session(3, "phone", "2024-05-02T00:00:00Z");  // at `to`: outside
    session(4, "tablet", "2024-05-01T11:00:00Z");
    reward("xp_events", "phone", 1, 30);
    reward("xp_events", "phone", 1, 5);
    reward("token_ledger", "phone", 1, 2);
    reward("xp_events", "tablet", 1, 100);        // another device's row with the same id
    reward("token_ledger", "phone", 1, 7, "shop");  // another reason
    reward("xp_events", "phone", 2, -3);

    auto list = ok(detox_sessions_between(store, "phone", at("2024-05-01T10:00:00Z"), at("2024-05-02T00:00:00Z")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (DetoxSession{2, "2024-05-01T08:00:00Z", "2024-05-01T12:00:00Z", 3600, "broken", "unlock",
                                     std::nullopt, std::nullopt, "phone", -3, 0}));
    EXPECT_EQ(list[1], (DetoxSession{1, "2024-05-01T08:00:00Z", "2024-05-01T10:00:00Z", 1800, "completed",
                                     std::nullopt, "fox", "base", "phone", 35, 2}));
    EXPECT_EQ(detox_session_json(list[1]).dump(),
              R"({"id":1,"started_at":"2024-05-01T08:00:00Z","ended_at":"2024-05-01T10:00:00Z","planned_secs":1800,)"
              R"("outcome":"completed","broken_by":null,"guest_code":"fox","guest_variant":"base","device_id":"phone",)"
              R"("xp":35,"tokens":2})");
}

TEST_F(DetoxTest, TotalsSplitCompletedFromBrokenOverEveryDevice) {
    session(1, "phone", "2024-05-01T10:00:00Z", "completed", 1800);
    session(2, "tablet", "2024-05-01T11:00:00Z", "completed", 2700);
    session(3, "phone", "2024-05-01T12:00:00Z", "broken", 9000);
    session(4, "phone", "2024-05-01T13:00:00Z", "gave_up", 60);
    EXPECT_EQ(ok(detox_totals(store)), (DetoxTotals{2, 2, 4500, 2700}));
}

TEST_F(DetoxTest, PlannedSecondsOutsideThirtyTwoBitsFailTheList) {
    session(1, "phone", "2024-05-01T10:00:00Z", "completed", -5);
    EXPECT_FALSE(detox_sessions_between(store, "phone", at("2024-05-01T00:00:00Z"), at("2024-05-02T00:00:00Z")));
    EXPECT_EQ(ok(detox_totals(store)).longest_secs, 0u);  // a negative aggregate reads as 0
}
