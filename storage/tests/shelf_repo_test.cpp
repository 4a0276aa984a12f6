#include "storage/shelf_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

using ShelfTest = RepoTest;

TEST_F(ShelfTest, WeeksGoInOnceAndListNewestFirst) {
    EXPECT_TRUE(ok(list_shelf_items(store)).empty());
    EXPECT_EQ(ok(latest_shelf_item(store)), std::nullopt);
    EXPECT_TRUE(ok(insert_shelf_item(store, "2024-04-29", 2, at("2024-05-06T01:00:00Z"))));
    EXPECT_TRUE(ok(insert_shelf_item(store, "2024-05-06", 4, at("2024-05-13T01:00:00Z"))));
    EXPECT_FALSE(ok(insert_shelf_item(store, "2024-04-29", 1, at("2024-05-20T01:00:00Z"))));
    const std::vector<ShelfItem> want{{"2024-05-06", 4, "2024-05-13T01:00:00Z"}, {"2024-04-29", 2, "2024-05-06T01:00:00Z"}};
    EXPECT_EQ(ok(list_shelf_items(store)), want);
    EXPECT_EQ(ok(latest_shelf_item(store)), want[0]);
    EXPECT_EQ(shelf_item_json(want[0]).dump(), R"({"week_start":"2024-05-06","rank":4,"earned_at":"2024-05-13T01:00:00Z"})");
}

TEST_F(ShelfTest, RankChangesAloneAndOnlyForAStoredWeek) {
    ok(insert_shelf_item(store, "2024-04-29", 2, at("2024-05-06T01:00:00Z")));
    ok(set_shelf_rank(store, "2024-04-29", 3));
    ok(set_shelf_rank(store, "2024-01-01", 3));
    EXPECT_EQ(ok(list_shelf_items(store)), (std::vector<ShelfItem>{{"2024-04-29", 3, "2024-05-06T01:00:00Z"}}));
}

TEST_F(ShelfTest, RankOutsideAByteFailsTheRead) {
    for (int64_t rank : {int64_t{-1}, int64_t{256}}) {
        ok(store.execute("INSERT OR REPLACE INTO shelf_items VALUES ('2024-04-29', ?1, '2024-05-06T01:00:00Z')", rank));
        EXPECT_FALSE(list_shelf_items(store)) << rank;
        EXPECT_FALSE(latest_shelf_item(store)) << rank;
    }
}
