#include <gtest/gtest.h>

#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct StoreTest : ::testing::Test {
    TempDir dir;
    Store store = connect(dir.file("t.db"));
    void SetUp() override {
        ok(store.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b BLOB) STRICT"));
    }
    int64_t count() { return *ok(store.query_value<int64_t>("SELECT count(*) FROM t")); }
};

}  // namespace

TEST_F(StoreTest, BindsAndReadsEveryType) {
    const uint8_t bytes[] = {0, 1, 255};
    EXPECT_EQ(ok(store.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", 1, std::string("ё"), true, 2.5,
                               Blob{bytes})),
              1);
    ok(store.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", int64_t{2}, std::optional<std::string>{},
                     std::optional<int>{7}, nullptr, Blob{}));
    auto row = ok(store.query_row<int, std::string, bool, double, std::vector<uint8_t>>("SELECT * FROM t WHERE id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(1, std::string("ё"), true, 2.5, std::vector<uint8_t>{0, 1, 255}));
    auto row2 = ok(store.query_row<std::optional<std::string>, std::optional<int64_t>, std::optional<double>,
                                   std::optional<std::vector<uint8_t>>>("SELECT name, n, r, b FROM t WHERE id = 2"));
    ASSERT_TRUE(row2);
    EXPECT_FALSE(std::get<0>(*row2));
    EXPECT_EQ(std::get<1>(*row2), 7);
    EXPECT_FALSE(std::get<2>(*row2));
    // An empty blob stays a blob, not NULL.
    ASSERT_TRUE(std::get<3>(*row2));
    EXPECT_TRUE(std::get<3>(*row2)->empty());

    EXPECT_FALSE(ok(store.query_value<int64_t>("SELECT id FROM t WHERE id = 99")));
    auto rows = ok(store.query_rows<int64_t>("SELECT id FROM t ORDER BY id DESC"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<0>(rows[0]), 2);
    EXPECT_EQ(store.last_insert_rowid(), 2);
}

TEST_F(StoreTest, RefusesWhatWouldSilentlyMisbehave) {
    // An unsigned value that does not fit, and a second statement that would never run.
    auto big = store.execute("INSERT INTO t (id) VALUES (?1)", uint64_t{1} << 63);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, StorageError::Kind::Sqlite);
    EXPECT_FALSE(store.prepare("INSERT INTO t (id) VALUES (1); DELETE FROM t"));
    EXPECT_TRUE(store.prepare("SELECT 1; -- trailing comment"));
    EXPECT_EQ(count(), 0);
    // STRICT refuses a wrong type, with SQLite's wording behind the prefix.
    auto bad = store.execute("INSERT INTO t (id, n) VALUES (1, 'x')");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("ошибка базы данных: ")) << bad.error().text();
}

TEST_F(StoreTest, ForEachStopsAtTheFirstError) {
    for (int i = 1; i <= 3; ++i) ok(store.execute("INSERT INTO t (id) VALUES (?1)", i));
    int seen = 0;
    auto st = store.for_each("SELECT id FROM t ORDER BY id", [&](const Statement& s) -> Status {
        ++seen;
        if (s.get<int>(0) == 2) return fail(StorageError::invalid("stop"));
        return {};
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "stop");
    EXPECT_EQ(seen, 2);
}

TEST_F(StoreTest, TransactionCommitsOrRollsBack) {
    {
        auto tx = ok(Transaction::begin(store));
        ok(store.execute("INSERT INTO t (id) VALUES (1)"));
    }  // dropped: rolled back
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(store.in_transaction());
    {
        auto tx = ok(Transaction::begin(store, TxBehavior::Immediate));
        ok(store.execute("INSERT INTO t (id) VALUES (1)"));
        ok(tx.commit());
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(StoreTest, FailedCommitIsRolledBackByTheGuard) {
    ok(store.exec("PRAGMA foreign_keys = ON; CREATE TABLE c (p INTEGER REFERENCES t(id)) STRICT"));
    {
        auto tx = ok(Transaction::begin(store));
        ok(store.exec("PRAGMA defer_foreign_keys = ON"));
        ok(store.execute("INSERT INTO c VALUES (42)"));
        EXPECT_FALSE(tx.commit());
        EXPECT_TRUE(store.in_transaction());
    }
    EXPECT_FALSE(store.in_transaction());
    EXPECT_EQ(*ok(store.query_value<int64_t>("SELECT count(*) FROM c")), 0);
}

TEST_F(StoreTest, SavepointsNestAndRollBackAlone) {
    auto tx = ok(Transaction::begin(store));
    ok(store.execute("INSERT INTO t (id) VALUES (1)"));
    auto inner = in_savepoint(store, [&]() -> Status {
        ok(store.execute("INSERT INTO t (id) VALUES (2)"));
        return fail(StorageError::invalid("no"));
    });
    EXPECT_FALSE(inner);
    auto kept = in_savepoint(store, [&]() -> Result<int64_t> { return store.execute("INSERT INTO t (id) VALUES (3)"); });
    EXPECT_EQ(kept.value_or(0), 1);
    ok(tx.commit());
    EXPECT_EQ(ok(store.query_rows<int>("SELECT id FROM t ORDER BY id")),
              (std::vector<std::tuple<int>>{{1}, {3}}));
    // On its own a savepoint is a transaction.
    {
        auto sp = ok(Savepoint::begin(store));
        ok(store.execute("DELETE FROM t"));
    }
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(Savepoint::begin(store, "x; DROP TABLE t"));
}

TEST(StorageErrorText, ThreeVariants) {
    EXPECT_EQ(StorageError::sqlite(19, "UNIQUE constraint failed: t.id").text(),
              "ошибка базы данных: UNIQUE constraint failed: t.id");
    EXPECT_EQ(StorageError::io("Permission denied").text(), "не удалось подготовить каталог данных: Permission denied");
    EXPECT_EQ(StorageError::invalid("bad").text(), "не удалось прочитать сохранённые данные: bad");
    EXPECT_EQ(StorageError::invalid("bad").debug(), "Invalid(bad)");
}

TEST(StoreOpen, RefusesRelativePaths) {
    auto s = Store::open_connection("file:x.db?mode=memory");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("not absolute"), std::string::npos);
}
