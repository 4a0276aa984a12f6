// The statements Store::prepare keeps compiled: what a cached statement must not carry from one
// use to the next, and when the cache must let go of them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

// Every statement the connection has not finalized, cached or in use.
size_t live_statements(Store& s) {
    size_t n = 0;
    for (sqlite3_stmt* p = sqlite3_next_stmt(s.handle(), nullptr); p; p = sqlite3_next_stmt(s.handle(), p)) ++n;
    return n;
}

struct StatementCacheTest : ::testing::Test {
    TempDir dir;
    Store store = connect(dir.file("t.db"));
    void SetUp() override {
        ok(store.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT) STRICT;"
                      "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    }
};

constexpr std::string_view kFrom = "SELECT id FROM t WHERE id >= ?1 ORDER BY id";

}  // namespace

TEST_F(StatementCacheTest, OneTextInUseTwiceAtOnceGivesIndependentStatements) {
    sqlite3_stmt* first = nullptr;
    {
        auto s = ok(store.prepare(kFrom));
        first = s.handle();
    }
    // Taken again: the same compiled statement.
    std::vector<std::pair<int, std::vector<int>>> seen;
    auto st = store.for_each(
        kFrom,
        [&](const Statement& outer) {
            EXPECT_EQ(outer.handle(), first);
            // The same text inside the walk: its own statement, its own binding and position.
            std::vector<int> inner;
            for (auto& [id] : ok(store.query_rows<int>(kFrom, outer.get<int>(0) + 1))) inner.push_back(id);
            seen.emplace_back(outer.get<int>(0), inner);
        },
        1);
    ok(st);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::vector<int>>>{{1, {2, 3}}, {2, {3}}, {3, {}}}));
    // The second one was not kept: one statement for the text, and nothing else alive.
    EXPECT_EQ(store.cached_statements(), 1u);
    EXPECT_EQ(live_statements(store), 1u);

    // A moved statement keeps its place in the cache; one assigned over goes back first.
    auto a = ok(store.prepare(kFrom));
    auto b = ok(store.prepare("SELECT name FROM t WHERE id = ?1"));
    ok(b.bind(1, 2));
    Statement moved = std::move(a);
    EXPECT_EQ(a.handle(), nullptr);
    moved = std::move(b);
    EXPECT_EQ(live_statements(store), 2u);
    ASSERT_TRUE(ok(moved.step()));
    EXPECT_EQ(moved.text(0), "b");
    auto again = ok(store.prepare(kFrom));
    EXPECT_EQ(again.handle(), first);
}

TEST_F(StatementCacheTest, NothingCarriesOverToTheNextUse) {
    // Bindings: a parameter left unbound the second time reads NULL, not the last value.
    EXPECT_EQ(ok(store.query_row<std::optional<int>, std::optional<std::string>>("SELECT ?1, ?2", 7, "x")),
              std::make_tuple(std::optional<int>(7), std::optional<std::string>("x")));
    EXPECT_EQ(ok(store.query_row<std::optional<int>, std::optional<std::string>>("SELECT ?1, ?2", 8)),
              std::make_tuple(std::optional<int>(8), std::optional<std::string>()));

    // Position: a walk left after its first row starts again from the top.
    EXPECT_EQ(ok(store.query_value<int>(kFrom, 1)), 1);
    EXPECT_EQ(ok(store.query_value<int>(kFrom, 1)), 1);

    // Locks: a read left after its first row goes back reset, so it holds no lock on the file and
    // another connection can write (without the reset the writer would be refused as busy).
    Store other = connect(dir.file("t.db"));
    sqlite3_busy_timeout(other.handle(), 0);
    EXPECT_EQ(ok(store.query_value<int>(kFrom, 1)), 1);
    EXPECT_FALSE(store.in_transaction());
    EXPECT_EQ(ok(other.execute("INSERT INTO t VALUES (4, 'd')")), 1);
    // ...whereas one still held mid-way does hold it.
    {
        auto s = ok(store.prepare(kFrom));
        ok(s.bind(1, 1));
        ASSERT_TRUE(ok(s.step()));
        auto busy = other.execute("INSERT INTO t VALUES (5, 'e')");
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().code & 0xff, SQLITE_BUSY);
    }
    EXPECT_EQ(ok(other.execute("INSERT INTO t VALUES (5, 'e')")), 1);
    EXPECT_EQ(count(store, "SELECT count(*) FROM t"), 5);
}

TEST_F(StatementCacheTest, AStatementThatFailedWorksOnItsNextUse) {
    constexpr std::string_view kInsert = "INSERT INTO t (id, name) VALUES (?1, ?2)";
    struct Case {
        int id;  // 0: the text "x" goes in as the id, which STRICT refuses
        std::string name;
        std::string error;  // empty: succeeds
    };
    const Case cases[] = {
        {1, "dup", "UNIQUE constraint failed: t.id"},
        {10, "ten", ""},
        {0, "x", "datatype mismatch"},
        {11, "eleven", ""},
        {11, "again", "UNIQUE constraint failed: t.id"},
        {12, "twelve", ""},
    };
    for (const auto& c : cases) {
        auto r = c.id ? store.execute(kInsert, c.id, c.name) : store.execute(kInsert, "x", c.name);
        if (c.error.empty()) {
            EXPECT_EQ(r.value_or(-1), 1) << c.name << ": " << (r ? "" : r.error().debug());
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message, c.error);
        }
    }
    EXPECT_EQ(ok(store.query_rows<int, std::string>("SELECT id, name FROM t WHERE id >= 10 ORDER BY id")),
              (std::vector<std::tuple<int, std::string>>{{10, "ten"}, {11, "eleven"}, {12, "twelve"}}));
    // The same statement served every attempt.
    EXPECT_EQ(live_statements(store), store.cached_statements());
}

TEST_F(StatementCacheTest, ASchemaChangeEmptiesTheCache) {
    constexpr std::string_view kAll = "SELECT * FROM t WHERE id = ?1";
    auto columns = [&] {
        auto s = ok(store.prepare(kAll));
        // Read before the first step, when a statement compiled for the old schema still has
        // the old columns.
        return s.column_count();
    };
    EXPECT_EQ(columns(), 2);
    // Through the batch runner, through a prepared statement, and one held while the schema
    // changes (finalized when it comes back).
    ok(store.exec("ALTER TABLE t ADD COLUMN n INTEGER"));
    EXPECT_EQ(columns(), 3);
    {
        auto held = ok(store.prepare(kAll));
        ok(store.execute("ALTER TABLE t ADD COLUMN m INTEGER"));
        EXPECT_EQ(columns(), 4);
    }
    EXPECT_EQ(columns(), 4);
    EXPECT_EQ(live_statements(store), store.cached_statements());

    // A temporary table of the same name hides the main one from then on.
    constexpr std::string_view kNames = "SELECT group_concat(name) FROM t";
    EXPECT_EQ(ok(store.query_value<std::string>(kNames)), "a,b,c");
    ok(store.exec("CREATE TEMP TABLE t (name TEXT); INSERT INTO temp.t VALUES ('temp')"));
    EXPECT_EQ(ok(store.query_value<std::string>(kNames)), "temp");
    ok(store.exec("DROP TABLE temp.t"));
    EXPECT_EQ(ok(store.query_value<std::string>(kNames)), "a,b,c");

    // An attached file's table is found once attached, and no longer once detached.
    {
        Store side = connect(dir.file("side.db"));
        ok(side.exec("CREATE TABLE extra (v TEXT); INSERT INTO extra VALUES ('side')"));
    }
    constexpr std::string_view kExtra = "SELECT v FROM extra";
    EXPECT_FALSE(store.query_value<std::string>(kExtra));
    ok(store.execute("ATTACH ?1 AS side", dir.file("side.db").string()));
    EXPECT_EQ(ok(store.query_value<std::string>(kExtra)), "side");
    ok(store.exec("DETACH side"));
    auto gone = store.query_value<std::string>(kExtra);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "no such table: extra");

    // A migration script: the read after it sees its column.
    Store fresh = connect(dir.file("m.db"));
    const std::string_view v1[] = {"CREATE TABLE k (a INTEGER)"};
    const std::string_view v2[] = {"CREATE TABLE k (a INTEGER)", "ALTER TABLE k ADD COLUMN b INTEGER"};
    EXPECT_EQ(ok(apply_schema_scripts(fresh, v1)), 1u);
    ok(fresh.execute("INSERT INTO k (a) VALUES (1)"));
    EXPECT_EQ(ok(fresh.prepare("SELECT * FROM k")).column_count(), 1);
    EXPECT_EQ(ok(apply_schema_scripts(fresh, v2)), 2u);
    EXPECT_EQ(ok(fresh.prepare("SELECT * FROM k")).column_count(), 2);
}

TEST_F(StatementCacheTest, ClosingFinalizesEveryCachedStatement) {
    const auto file = dir.file("wal.db");
    {
        Store s = connect(file);
        ok(s.query_value<std::string>("PRAGMA journal_mode = WAL"));
        ok(s.exec("CREATE TABLE w (x)"));
        ok(s.execute("INSERT INTO w VALUES (?1)", 1));
        EXPECT_EQ(ok(s.query_value<int>("SELECT x FROM w")), 1);
        EXPECT_GT(s.cached_statements(), 0u);
        EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
        // Moving the Store moves its cache along with it.
        Store moved = std::move(s);
        EXPECT_EQ(ok(moved.query_value<int>("SELECT x FROM w")), 1);
        // The Store moved from has no connection left: a misuse, reported as before.
        auto none = s.prepare("SELECT x FROM w");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().code, SQLITE_MISUSE);
        EXPECT_EQ(s.cached_statements(), 0u);
    }
    // The last connection to a WAL file really closed (a statement left unfinalized would keep
    // it open as a zombie) and took its log with it.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));

    // clear_statement_cache: idle statements go at once, one in use when it comes back.
    auto held = ok(store.prepare(kFrom));
    EXPECT_EQ(ok(store.query_value<int>("SELECT count(*) FROM t")), 3);
    store.clear_statement_cache();
    EXPECT_EQ(live_statements(store), 1u);
    held = Statement();
    EXPECT_EQ(live_statements(store), 0u);
    EXPECT_EQ(store.cached_statements(), 0u);
}

TEST_F(StatementCacheTest, TheCacheStaysWithinItsBoundAndKeepsWhatIsUsed) {
    constexpr std::string_view kHot = "SELECT name FROM t WHERE id = ?1";
    sqlite3_stmt* hot = ok(store.prepare(kHot)).handle();
    // Texts built with varying numbers, as a search builds its query, between uses of one read.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ok(store.query_value<int>(fmt::format("SELECT {} + ?1", i), 1)), i + 1);
        auto s = ok(store.prepare(kHot));
        EXPECT_EQ(s.handle(), hot) << i;
    }
    EXPECT_EQ(store.cached_statements(), Store::kStatementCacheSize);
    EXPECT_EQ(live_statements(store), Store::kStatementCacheSize);

    // With every cached statement in use, one more text still works, uncached.
    store.clear_statement_cache();
    std::vector<Statement> held;
    for (size_t i = 0; i < Store::kStatementCacheSize; ++i) held.push_back(ok(store.prepare(fmt::format("SELECT {}", i))));
    EXPECT_EQ(ok(store.query_value<int>("SELECT 1000")), 1000);
    EXPECT_EQ(store.cached_statements(), Store::kStatementCacheSize);
    EXPECT_EQ(live_statements(store), Store::kStatementCacheSize);
    held.clear();
    EXPECT_EQ(live_statements(store), Store::kStatementCacheSize);
}
