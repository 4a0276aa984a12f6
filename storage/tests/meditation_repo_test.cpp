#include "storage/meditation_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct MeditationTest : RepoTest {
    int64_t add(const char* ended, const char* context = "break", const char* outcome = "completed",
                const char* technique = "box", uint32_t planned = 60) {
        return ok(insert_meditation_session(
            store, {technique, context, outcome, planned, at("2024-05-01T00:00:00Z"), at(ended)}));
    }
    // A row written by another device, stored as synchronisation stores it; `ended` may be damaged.
    void add_foreign(const char* ended, const char* context = "break", int64_t planned = 60,
                     const char* outcome = "completed") {
        ok(store.execute("INSERT INTO meditation_sessions (id, device_id, started_at, ended_at, planned_secs, technique, "
                         "outcome, context) VALUES ((SELECT coalesce(max(id), 0) + 1 FROM meditation_sessions), "
                         "'phone', '2024-05-01T00:00:00Z', ?1, ?2, 'sigh', ?3, ?4)",
                         ended, planned, outcome, context));
    }
};

}  // namespace

TEST_F(MeditationTest, EmptyTableAnswersNothingAndZero) {
    EXPECT_EQ(ok(last_meditation_technique(store)), std::nullopt);
    EXPECT_EQ(ok(last_meditation_for_context(store, "solo")), std::nullopt);
    EXPECT_EQ(ok(last_meditation_end(store, "break")), std::nullopt);
    EXPECT_EQ(ok(count_meditations_since(store, "cooldown", at("2000-01-01T00:00:00Z"))), 0u);
    EXPECT_TRUE(ok(completed_meditations_since(store, at("2000-01-01T00:00:00Z"))).empty());
    EXPECT_TRUE(ok(completed_meditation_end_times(store)).empty());
    EXPECT_EQ(ok(total_meditation_secs(store)), 0u);
    EXPECT_TRUE(ok(meditation_history(store, 20)).empty());
}

TEST_F(MeditationTest, InsertRoundTripsAndTheLargerIdWinsATie) {
    const MeditationSession first{"box", "solo", "gave_up", 240, at("2024-05-01T10:00:00.700Z"),
                                  at("2024-05-01T10:04:00Z")};
    const int64_t id1 = ok(insert_meditation_session(store, first));
    const int64_t id2 = add("2024-05-01T10:04:00Z", "break", "completed", "478", 120);
    EXPECT_GT(id2, id1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM meditation_sessions WHERE device_id = '" + device + "'"), 2);
    // Whole seconds are stored.
    EXPECT_EQ(count_rows("SELECT count(*) FROM meditation_sessions WHERE started_at = '2024-05-01T10:00:00Z'"), 1);

    EXPECT_EQ(ok(last_meditation_technique(store)), "478");
    EXPECT_EQ(ok(last_meditation_for_context(store, "solo")), (LastMeditation{"box", 240}));
    auto history = ok(meditation_history(store, 20));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].technique, "478");
    MeditationSession stored = first;
    stored.started_at = at("2024-05-01T10:00:00Z");
    EXPECT_EQ(history[1], stored);
    EXPECT_EQ(ok(meditation_history(store, 1)).size(), 1u);
    EXPECT_EQ(ok(meditation_history(store, UINT64_MAX)).size(), 2u);
}

TEST_F(MeditationTest, ThisDeviceReadsAndEveryDeviceReadsFilterAsTheySay) {
    add("2024-05-01T09:00:00Z", "cooldown");
    add("2024-05-01T10:00:00Z", "cooldown");                  // exactly at since: counted
    add("2024-05-01T11:00:00Z", "cooldown", "broken");        // not completed
    add("2024-05-01T12:00:00Z", "break", "completed", "box", 300);
    add_foreign("2024-05-01T13:00:00Z", "cooldown", 90);      // another device
    const auto since = at("2024-05-01T10:00:00Z");

    EXPECT_EQ(ok(count_meditations_since(store, "cooldown", since)), 1u);
    EXPECT_EQ(ok(last_meditation_end(store, "cooldown")), at("2024-05-01T10:00:00Z"));
    EXPECT_EQ(ok(last_meditation_end(store, "break")), at("2024-05-01T12:00:00Z"));
    EXPECT_EQ(ok(last_meditation_technique(store)), "sigh");  // any device

    EXPECT_EQ(ok(completed_meditations_since(store, since)),
              (std::vector<CompletedMeditation>{{at("2024-05-01T10:00:00Z"), 60},
                                                {at("2024-05-01T12:00:00Z"), 300},
                                                {at("2024-05-01T13:00:00Z"), 90}}));
    EXPECT_EQ(ok(completed_meditation_end_times(store)).size(), 4u);
    EXPECT_EQ(ok(total_meditation_secs(store)), 60u + 60 + 300 + 90);
}

TEST_F(MeditationTest, DamagedEndLeavesTheListsButStaysInTheTotal) {
    add("2024-05-01T10:00:00Z");
    add_foreign("yesterday", "break", 500);
    EXPECT_EQ(ok(completed_meditation_end_times(store)), (std::vector{at("2024-05-01T10:00:00Z")}));
    EXPECT_EQ(ok(completed_meditations_since(store, at("2000-01-01T00:00:00Z"))).size(), 1u);
    EXPECT_EQ(ok(meditation_history(store, 20)).size(), 1u);
    EXPECT_EQ(ok(total_meditation_secs(store)), 560u);
}

TEST_F(MeditationTest, PlannedSecondsOutsideThirtyTwoBitsFailTheRead) {
    for (int64_t bad : {int64_t{-1}, int64_t{1} << 32}) {
        SCOPED_TRACE(bad);
        ok(store.execute("DELETE FROM meditation_sessions"));
        add_foreign("2024-05-01T10:00:00Z", "solo", bad);
        EXPECT_FALSE(meditation_history(store, 20));
        EXPECT_FALSE(completed_meditations_since(store, at("2000-01-01T00:00:00Z")));
        EXPECT_FALSE(last_meditation_for_context(store, "solo"));
    }
}
