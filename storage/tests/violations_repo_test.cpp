#include "storage/violations_repo.hpp"

#include <gtest/gtest.h>

#include "storage/segments_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::ActivityTarget;
using orvane::core::TargetKind;

namespace {

struct ViolationsTest : RepoTest {
    int64_t add(const char* ts, TargetKind kind, const char* target, std::optional<int64_t> segment = std::nullopt) {
        return ok(insert_violation(store, at(ts), segment, ActivityTarget{kind, target}, "returned", 5));
    }
    // A row synchronised from another device.
    void add_foreign(const char* ts, const char* target) {
        ok(store.execute("INSERT INTO violations (id, device_id, ts, kind, target, action_taken) "
                         "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM violations), 'other', ?1, 'site', ?2, 'sound')",
                         ts, target));
    }
    int64_t segment() {
        return ok(insert_segment(store, orvane::core::SegmentKind::focus, std::nullopt, 1500,
                                 at("2024-03-10T10:00:00Z"), at("2024-03-10T10:25:00Z"),
                                 orvane::core::SegmentOutcome::completed, 1500));
    }
    const orvane::core::UtcTime from = at("2024-03-10T10:00:00Z"), to = at("2024-03-10T10:25:00Z");
};

}  // namespace

TEST_F(ViolationsTest, InsertWritesTheTargetAsGivenWithThisDevice) {
    const int64_t id = add("2024-03-10T10:05:00Z", TargetKind::app, "/usr/bin/Game");
    auto row = ok(store.query_row<std::string, std::string, std::string, std::string, std::string, int64_t,
                                  std::optional<int64_t>>(
        "SELECT device_id, ts, kind, target, action_taken, penalty_xp, segment_id FROM violations WHERE id = ?1", id));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(device, std::string("2024-03-10T10:05:00Z"), std::string("app"),
                                    std::string("/usr/bin/Game"), std::string("returned"), int64_t{5},
                                    std::optional<int64_t>{}));
    EXPECT_GT(add("2024-03-10T10:06:00Z", TargetKind::site, "news.test"), id);
}

TEST_F(ViolationsTest, AttachTakesOnlyThisDevicesLooseRowsOfTheWindow) {
    const int64_t seg = segment();
    const int64_t inside = add("2024-03-10T10:00:00Z", TargetKind::site, "a.test");     // at the start: inside
    const int64_t at_end = add("2024-03-10T10:25:00Z", TargetKind::site, "a.test");     // at the end: outside
    const int64_t tied = add("2024-03-10T10:10:00Z", TargetKind::site, "a.test", seg);  // already tied
    add_foreign("2024-03-10T10:11:00Z", "a.test");
    EXPECT_EQ(ok(attach_violations_to_segment(store, seg, from, to)), 1);
    EXPECT_EQ(ok(attach_violations_to_segment(store, seg, from, to)), 0);
    auto seg_of = [&](int64_t id) {
        return *ok(store.query_value<std::optional<int64_t>>("SELECT segment_id FROM violations WHERE id = ?1", id));
    };
    EXPECT_EQ(seg_of(inside), seg);
    EXPECT_EQ(seg_of(at_end), std::nullopt);
    EXPECT_EQ(seg_of(tied), seg);
    EXPECT_EQ(count_rows("SELECT count(*) FROM violations WHERE device_id = 'other' AND segment_id IS NULL"), 1);
}

TEST_F(ViolationsTest, CountsListsAndRanksEveryDevice) {
    for (const char* ts : {"2024-03-10T10:01:00Z", "2024-03-10T10:02:00Z"}) add(ts, TargetKind::site, "news.test");
    add_foreign("2024-03-10T10:03:00Z", "news.test");
    for (const char* ts : {"2024-03-10T10:04:00Z", "2024-03-10T10:05:00Z"}) add(ts, TargetKind::app, "/usr/bin/game");
    add("2024-03-10T10:06:00Z", TargetKind::app, "news.test");  // same text as a program: its own entry
    add("2024-03-10T10:25:00Z", TargetKind::site, "late.test");  // outside

    EXPECT_EQ(ok(count_violations_between(store, from, to)), 6u);
    auto list = ok(list_violations_between(store, from, to));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list.front().ts, "2024-03-10T10:06:00Z");
    EXPECT_EQ(list.back().ts, "2024-03-10T10:01:00Z");
    EXPECT_EQ(list[3].action_taken, "sound");

    EXPECT_EQ(ok(top_violation_targets(store, from, to, 1)), (std::vector<ViolationTarget>{{"news.test", "site", 3}}));
    EXPECT_EQ(ok(top_violation_targets(store, from, to, 10)).size(), 3u);
    EXPECT_EQ(ok(top_violation_targets_of_kind(store, from, to, TargetKind::app, 1)),
              (std::vector<ViolationTarget>{{"/usr/bin/game", "app", 2}}));
    EXPECT_TRUE(ok(list_violations_between(store, at("2030-01-01T00:00:00Z"), at("2030-01-02T00:00:00Z"))).empty());
}
