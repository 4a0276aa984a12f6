#include "storage/guests_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct GuestsTest : RepoTest {
    void segment(int64_t id, const char* started, const char* kind = "focus") {
        ok(store.execute("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome) "
                         "VALUES (?1, ?2, 1500, ?3, ?3, 'completed')",
                         id, kind, started));
    }
    void guest(int64_t segment_id, const char* code, const char* seen, const char* variant = "base") {
        ASSERT_TRUE(ok(insert_guest(store, segment_id, code, variant, at(seen))));
    }
    void detox(int64_t id, const char* ended, std::optional<std::string> code,
               std::optional<std::string> variant = "base") {
        ok(store.execute("INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, "
                         "guest_code, guest_variant) VALUES (?1, 'phone', ?2, ?2, 600, 'completed', ?3, ?4)",
                         id, ended, code, variant));
    }
};

}  // namespace

TEST_F(GuestsTest, NoVisitsGiveEmptyLists) {
    detox(1, "2024-05-01T10:00:00Z", std::nullopt);  // a session without a guest is no visit
    EXPECT_TRUE(ok(seen_guest_codes(store)).empty());
    EXPECT_TRUE(ok(guest_tallies(store)).empty());
    EXPECT_TRUE(ok(guests_between(store, at("2000-01-01T00:00:00Z"), at("2100-01-01T00:00:00Z"))).empty());
    EXPECT_TRUE(ok(recent_guest_visits(store, 40)).empty());
}

TEST_F(GuestsTest, ASegmentKeepsItsFirstGuest) {
    segment(1, "2024-05-01T10:00:00Z");
    EXPECT_TRUE(ok(insert_guest(store, 1, "fox", orvane::core::GuestVariant::dawn, at("2024-05-01T10:25:00.500Z"))));
    EXPECT_FALSE(ok(insert_guest(store, 1, "owl", "base", at("2024-05-01T10:26:00Z"))));
    auto row = ok(store.query_row<std::string, std::string, std::string, std::string>(
        "SELECT code, variant, seen_at, device_id FROM guests WHERE segment_id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(std::string("fox"), std::string("dawn"), std::string("2024-05-01T10:25:00Z"), device));
    EXPECT_FALSE(insert_guest(store, 99, "owl", "base", at("2024-05-01T10:26:00Z")));  // no such segment
}

TEST_F(GuestsTest, CodesAndTalliesCountEveryVisitOfBothSources) {
    segment(1, "2024-05-01T10:00:00Z");
    segment(2, "2024-05-02T10:00:00Z");
    guest(1, "fox", "2024-05-01T10:25:00Z");
    guest(2, "owl", "2024-05-02T10:25:00Z");
    detox(1, "2024-04-30T09:00:00Z", "fox");
    detox(2, "2024-05-03T09:00:00Z", "fox", std::nullopt);  // no variant: the base form
    detox(3, "2024-05-03T10:00:00Z", "hare", "golden");
    EXPECT_EQ(ok(seen_guest_codes(store)), (std::vector<std::string>{"fox", "hare", "owl"}));
    EXPECT_EQ(ok(guest_tallies(store)), (std::vector<GuestTally>{{"fox", "base", 3, "2024-04-30T09:00:00Z"},
                                                                 {"hare", "golden", 1, "2024-05-03T10:00:00Z"},
                                                                 {"owl", "base", 1, "2024-05-02T10:25:00Z"}}));
}

TEST_F(GuestsTest, BetweenTakesDesktopGuestsBySegmentStartAndDetoxGuestsByEnd) {
    const auto from = at("2024-05-01T00:00:00Z"), to = at("2024-05-02T00:00:00Z");
    segment(1, "2024-04-30T23:50:00Z");  // started before the window
    segment(2, "2024-05-01T23:50:00Z");  // started inside, its guest came after the window
    segment(3, "2024-05-01T08:00:00Z");
    guest(1, "fox", "2024-05-01T00:15:00Z");
    guest(2, "owl", "2024-05-02T00:15:00Z");
    guest(3, "hare", "2024-05-01T08:25:00Z");
    detox(1, "2024-05-01T12:00:00Z", "deer", "spotted");
    detox(2, "2024-05-02T00:00:00Z", "bear");  // ended at `to`
    detox(3, "2024-05-01T00:00:00Z", "lynx");  // ended at `from`
    EXPECT_EQ(ok(guests_between(store, from, to)),
              (std::vector<GuestSighting>{{"lynx", "base", "2024-05-01T00:00:00Z"},
                                          {"hare", "base", "2024-05-01T08:25:00Z"},
                                          {"deer", "spotted", "2024-05-01T12:00:00Z"},
                                          {"owl", "base", "2024-05-02T00:15:00Z"}}));
}

TEST_F(GuestsTest, RecentVisitsFindThePhaseByTimeAndFirstsOverBothSources) {
    segment(1, "2024-05-01T10:00:00Z", "focus");
    segment(2, "2024-05-01T10:25:00Z", "break_short");
    segment(3, "2024-05-01T12:00:00Z", "custom");
    guest(1, "fox", "2024-05-01T10:26:00Z");  // segment 2 had started since: its phase
    guest(3, "owl", "2024-05-01T09:00:00Z");  // before any segment started
    detox(1, "2024-05-01T08:00:00Z", "fox");  // the phone saw the fox first
    detox(2, "2024-05-01T09:00:00Z", "owl", "snowy");  // same instant as the desktop owl
    const std::vector<GuestVisit> all{
        {"fox", "base", "2024-05-01T10:26:00Z", "break_short", false},
        {"owl", "base", "2024-05-01T09:00:00Z", "", true},
        {"owl", "snowy", "2024-05-01T09:00:00Z", "detox", true},
        {"fox", "base", "2024-05-01T08:00:00Z", "detox", true},
    };
    EXPECT_EQ(ok(recent_guest_visits(store, 40)), all);
    EXPECT_EQ(ok(recent_guest_visits(store, 2)), (std::vector<GuestVisit>{all[0], all[1]}));
    EXPECT_TRUE(ok(recent_guest_visits(store, 0)).empty());
    EXPECT_TRUE(ok(recent_guest_visits(store, -1)).empty());
}
