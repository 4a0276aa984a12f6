#include <gtest/gtest.h>

#include "storage/ids.hpp"
#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct IdBandsInAStore : ::testing::Test {
    TempDir dir;
    Store s = ok(open_store(dir.file("p.db")));
    void add_list(int64_t id) { ok(s.execute("INSERT INTO task_lists (id, name) VALUES (?1, 'l')", id)); }
};

}  // namespace

TEST(IdBands, StartFromTheHash) {
    static_assert(band_start("") == 5'656'038'000'000'000);
    EXPECT_EQ(band_start("a1b2c3d4e5f60718"), static_cast<int64_t>(orvane::core::fnv1a64("a1b2c3d4e5f60718") % 9'000'000 + 1) * kBandSize);
    for (const char* id : {"", "0", "ffffffffffffffff", "какой-то"}) {
        EXPECT_GE(band_start(id), 1'000'000'000);
        EXPECT_LE(band_start(id), 9'000'000'000'000'000);
    }
}

TEST_F(IdBandsInAStore, CountUpwardInsideTheBand) {
    const std::string dev = "a1b2c3d4e5f60718";
    const int64_t S = band_start(dev);
    EXPECT_EQ(ok(next_id(s, "task_lists", dev)), S + 1);
    add_list(S + 1);
    EXPECT_EQ(ok(next_id(s, "task_lists", dev)), S + 2);
    add_list(S + 10);
    add_list(S + 3);
    EXPECT_EQ(ok(next_id(s, "task_lists", dev)), S + 11);
    // Other bands, small row ids and other tables do not count.
    add_list(S + kBandSize);
    add_list(S - 1);
    add_list(5);
    EXPECT_EQ(ok(next_id(s, "task_lists", dev)), S + 11);
    EXPECT_EQ(ok(next_id(s, "tasks", dev)), S + 1);
}

TEST_F(IdBandsInAStore, RefusesOtherTablesAndAFullBand) {
    for (const char* table : {"rules", "settings", "tasks; DROP TABLE tasks", ""}) {
        auto r = next_id(s, table, "d");
        ASSERT_FALSE(r) << table;
        EXPECT_EQ(r.error().kind, StorageError::Kind::Sqlite);
    }
    for (auto table : kBandTables) EXPECT_TRUE(next_id(s, table, "d")) << table;
    const int64_t S = band_start("d");
    add_list(S + kBandSize - 1);
    EXPECT_FALSE(next_id(s, "task_lists", "d"));
}
