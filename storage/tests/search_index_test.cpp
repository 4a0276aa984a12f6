#include "storage/search_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <tuple>

#include "storage/notes_repo.hpp"
#include "storage/schema.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct SearchIndexTest : RepoTest {
    void add_task(int64_t id, const char* title, const char* notes = "") {
        ok(store.execute("INSERT INTO tasks (id, title, notes, created_at) VALUES (?1, ?2, ?3, '2024-01-01T00:00:00Z')", id,
                         title, notes));
    }
    void add_note(int64_t id, const char* title, const char* body) {
        ok(store.execute(
            "INSERT INTO notes (id, title, body, origin, created_at, updated_at) VALUES (?1, ?2, ?3, 'note', 'x', 'x')", id,
            title, body));
    }
    // kind:ref_id:text of every index row, in a fixed order.
    std::vector<std::string> index_rows() {
        std::vector<std::string> out;
        for (auto& [k, id, text] : ok(store.query_rows<std::string, int64_t, std::string>(
                 "SELECT kind, ref_id, text FROM search ORDER BY kind, ref_id")))
            out.push_back(k + ":" + std::to_string(id) + ":" + text);
        return out;
    }
    // The index's own storage, to show that nothing was written.
    std::string shadow_tables() {
        return *ok(store.query_value<std::string>(
            "SELECT (SELECT group_concat(id || ':' || hex(block)) FROM search_data) || '|' ||"
            " (SELECT group_concat(id || ':' || c0 || c1 || c2) FROM search_content)"));
    }
    int64_t matches(const char* query) {
        return *ok(store.query_value<int64_t>("SELECT count(*) FROM search WHERE search MATCH ?1", query));
    }
};

}  // namespace

TEST_F(SearchIndexTest, AnIndexInStepIsLeftAlone) {
    EXPECT_FALSE(ok(check_search_index(store)));
    add_task(5, "Ёж", "нора");
    add_note(5, "Ёлка", "шары");
    const std::string before = shadow_tables();
    EXPECT_FALSE(ok(check_search_index(store)));
    EXPECT_EQ(shadow_tables(), before);
    // The check reads through a memory map and leaves none behind.
    EXPECT_EQ(*ok(store.query_value<int64_t>("PRAGMA mmap_size")), 0);
}

TEST_F(SearchIndexTest, RowsOutOfStepAreRebuiltFromTasksAndNotes) {
    add_task(5, "Ёж", "нора");
    add_note(5, "Ёлка", "шары");
    add_note(6, "b", "c");
    const std::vector<std::string> expected = {"note:5:Елка шары", "note:6:b c", "task:5:Еж нора"};
    ASSERT_EQ(index_rows(), expected);

    // A lost task row, a row left behind for a note that is gone, a row pointing at the wrong note.
    for (const char* damage : {"DELETE FROM search WHERE kind = 'task'",
                               "INSERT INTO search (kind, ref_id, text) VALUES ('note', 999, 'призрак')",
                               "UPDATE search SET ref_id = 998 WHERE kind = 'note' AND ref_id = 6"}) {
        ok(store.exec(damage));
        EXPECT_TRUE(ok(check_search_index(store))) << damage;
        EXPECT_EQ(index_rows(), expected) << damage;
        EXPECT_EQ(matches("\"еж\"*"), 1);
        EXPECT_EQ(matches("призрак"), 0);
    }
}

TEST_F(SearchIndexTest, ADamagedIndexIsRebuiltFirst) {
    for (int i = 1; i <= 30; ++i) add_task(i, "слово", "текст");
    // Corrupt the index blocks behind FTS5's back; the content rows are intact.
    ok(store.exec("UPDATE search_data SET block = x'0000' WHERE id > 1"));
    ASSERT_FALSE(store.exec("INSERT INTO search (search) VALUES ('integrity-check')"));
    EXPECT_TRUE(ok(check_search_index(store)));
    ok(store.exec("INSERT INTO search (search) VALUES ('integrity-check')"));
    EXPECT_EQ(matches("слово"), 30);
}

TEST_F(SearchIndexTest, AnIndexBeyondRepairNeverStopsTheOpen) {
    add_task(1, "a");
    ok(store.exec("DROP TABLE search_docsize"));
    EXPECT_FALSE(check_search_index(store));
    auto again = open_store(store.path());
    ASSERT_TRUE(again) << again.error().debug();
}

// A file as the schema scripts leave it: index rows at the rowids the inserts happened to get, no
// prefix index. The open rewrites it once, and every search answers as before.
TEST(SearchSchemaMend, AScriptBuiltIndexIsRewrittenOnceWithTheSameAnswers) {
    TempDir dir;
    const auto path = dir.file("p.db");
    const char* queries[] = {"ел", "еж", "шары нора", "ка", "дом", "з"};
    std::vector<std::vector<SearchHit>> before;
    {
        Store s = at_version(path, kSchemaVersion);
        // Notes first and ids out of order, so the script-built rowids differ from the new ones.
        for (int i = 0; i < 40; ++i)
            ok(s.execute("INSERT INTO notes (id, title, body, origin, created_at, updated_at) VALUES (?1, ?2, ?3, 'note', 'x', 'x')",
                         int64_t{100 - i}, i % 3 ? "Ёлка" : "Дом", i % 2 ? "шары нора" : "зима, ёж и кадка"));
        for (int i = 0; i < 40; ++i)
            ok(s.execute("INSERT INTO tasks (id, title, notes, created_at) VALUES (?1, ?2, ?3, '2024-01-01T00:00:00Z')",
                         int64_t{60 + i}, i % 4 ? "Ёж" : "карта дома", i % 2 ? "нора" : "шары"));
        for (const char* q : queries) before.push_back(ok(search_notes_and_tasks(s, q, 50, std::nullopt)));
    }
    Store s = ok(open_store(path));
    const auto table = *ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'search'"));
    EXPECT_NE(table.find("prefix = '1 2'"), std::string::npos);
    EXPECT_EQ(count(s, "SELECT count(*) FROM search WHERE rowid <> 2 * ref_id + (kind = 'note')"), 0);
    EXPECT_EQ(count(s, "SELECT count(*) FROM search"), 80);
    ok(s.exec("INSERT INTO search (search) VALUES ('integrity-check')"));
    for (size_t i = 0; i < std::size(queries); ++i) {
        auto hits = ok(search_notes_and_tasks(s, queries[i], 50, std::nullopt));
        // The rank of a row does not depend on its rowid; rows of equal rank may come in another order.
        auto by_id = [](std::vector<SearchHit> v) {
            std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return std::tie(a.kind, a.id) < std::tie(b.kind, b.id); });
            return v;
        };
        EXPECT_EQ(by_id(hits), by_id(before[i])) << queries[i];
        EXPECT_EQ(hits.size(), before[i].size()) << queries[i];
    }
    // Rewritten once: a later open changes no schema.
    const auto version = *ok(s.query_value<int64_t>("PRAGMA schema_version"));
    Store again = ok(open_store(path));
    EXPECT_EQ(*ok(again.query_value<int64_t>("PRAGMA schema_version")), version);
}

TEST_F(SearchIndexTest, TriggersKeepEachRowAtItsOwnRowid) {
    add_task(7, "Ёж", "нора");
    add_note(7, "Ёлка", "шары");
    ok(store.execute("UPDATE tasks SET title = 'лис' WHERE id = 7"));
    ok(store.execute("UPDATE notes SET body = 'снег' WHERE id = 7"));
    EXPECT_EQ(index_rows(), (std::vector<std::string>{"note:7:Елка снег", "task:7:лис нора"}));
    EXPECT_EQ(count(store, "SELECT count(*) FROM search WHERE rowid IN (14, 15)"), 2);
    // A row left at a task's rowid (written while the triggers were missing) never refuses the task.
    ok(store.exec("DELETE FROM tasks WHERE id = 7"));
    ok(store.exec("INSERT INTO search (rowid, kind, ref_id, text) VALUES (16, 'task', 8, 'призрак')"));
    add_task(8, "волк");
    EXPECT_EQ(index_rows(), (std::vector<std::string>{"note:7:Елка снег", "task:8:волк "}));
    EXPECT_FALSE(ok(check_search_index(store)));
}

TEST_F(SearchIndexTest, RowsInStepAtOtherRowidsAreLeftAlone) {
    add_task(5, "Ёж", "нора");
    // The same row moved off its rowid: the quick test cannot prove it in step, the full one does.
    ok(store.exec("DELETE FROM search WHERE rowid = 10;"
                  "INSERT INTO search (rowid, kind, ref_id, text) VALUES (99, 'task', 5, 'Еж нора')"));
    EXPECT_FALSE(ok(check_search_index(store)));
    EXPECT_EQ(index_rows(), std::vector<std::string>{"task:5:Еж нора"});
}

namespace {

struct Damage {
    const char* name;
    const char* sql;
    bool rebuilt;
};

// Rows by hand at the rowids the triggers use, each against tasks 3, 5, 8 and notes 3, 4, 9.
const Damage kDamages[] = {
    {"a task's row lost", "DELETE FROM search WHERE rowid = 10", true},
    {"a row for a note that is gone", "INSERT INTO search (rowid, kind, ref_id, text) VALUES (1999, 'note', 999, 'призрак')",
     true},
    {"a second row for a task", "INSERT INTO search (rowid, kind, ref_id, text) VALUES (99, 'task', 5, 'Еж нора')", true},
    {"a note's row pointing at another note", "UPDATE search SET ref_id = 998 WHERE rowid = 19", true},
    {"a note's row become a task's", "UPDATE search SET kind = 'task' WHERE rowid = 7", true},
    {"a kind that is neither", "UPDATE search SET kind = 'habit' WHERE rowid = 10", true},
    // The full test compares a text ref_id as the number it spells, so the row stands.
    {"a text ref_id", "UPDATE search SET ref_id = '5' WHERE rowid = 10", false},
    // As before, a row with no kind at its own rowid passes the quick test.
    {"no kind", "UPDATE search SET kind = NULL WHERE rowid = 10", false},
    {"a row moved off its rowid",
     "DELETE FROM search WHERE rowid = 10; INSERT INTO search (rowid, kind, ref_id, text) VALUES (98, 'task', 5, 'Еж нора')",
     false},
};

struct StrayRowsTest : SearchIndexTest, ::testing::WithParamInterface<std::tuple<Damage, bool>> {
    int64_t strays(const char* how) {
        return count(store, std::string("SELECT count(*) FROM search_content ") + how +
                                " WHERE c0 NOT IN ('task', 'note') OR typeof(c1) <> 'integer' OR id <> 2 * c1 + (c0 = 'note')");
    }
};

}  // namespace

// The same verdict with the index of stray rows and, as on a file where it could not be made,
// without it; FTS5's own writes keep that index right throughout.
TEST_P(StrayRowsTest, EachDamageHasTheSameVerdictWithOrWithoutTheStrayIndex) {
    const auto& [damage, with_index] = GetParam();
    add_task(3, "лес", "");
    add_task(5, "Ёж", "нора");
    add_task(8, "волк", "снег");
    add_note(3, "Ёлка", "шары");
    add_note(4, "дом", "крыша");
    add_note(9, "река", "мост");
    if (!with_index) ok(store.exec("DROP INDEX idx_search_stray_rows"));
    const std::vector<std::string> in_step = index_rows();
    ok(store.exec(damage.sql));
    if (with_index) {
        EXPECT_EQ(strays("INDEXED BY idx_search_stray_rows"), strays("NOT INDEXED"));
    }
    const std::string damaged = shadow_tables();
    EXPECT_EQ(ok(check_search_index(store)), damage.rebuilt);
    if (damage.rebuilt) {
        EXPECT_EQ(index_rows(), in_step);
    } else {
        EXPECT_EQ(shadow_tables(), damaged);
    }
    if (with_index) {
        EXPECT_EQ(strays("INDEXED BY idx_search_stray_rows"), strays("NOT INDEXED"));
    }
    EXPECT_EQ(*ok(store.query_value<std::string>("PRAGMA integrity_check")), "ok");
}

INSTANTIATE_TEST_SUITE_P(Damages, StrayRowsTest, ::testing::Combine(::testing::ValuesIn(kDamages), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) +
                                                (std::get<1>(info.param) ? "_indexed" : "_unindexed");
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(SearchIndexTest, IdsAtTheEdgesOfTheRowidsAreInStep) {
    // 2 × id and 2 × id + 1 reach the smallest and the largest rowid.
    add_task(std::numeric_limits<int64_t>::min() / 2, "лес", "");
    add_task(-3, "Ёж", "нора");
    add_note(-3, "Ёлка", "шары");
    add_note((std::numeric_limits<int64_t>::max() - 1) / 2, "река", "мост");
    add_task(0, "волк", "");
    const std::string before = shadow_tables();
    EXPECT_FALSE(ok(check_search_index(store)));
    EXPECT_EQ(shadow_tables(), before);
    ok(store.exec("DELETE FROM search WHERE rowid = -6"));
    EXPECT_TRUE(ok(check_search_index(store)));
    EXPECT_EQ(count(store, "SELECT count(*) FROM search"), 5);
}

// A file of an earlier version, or one whose index of stray rows has another form, gets this
// one at open, once.
TEST(SearchSchemaMend, TheStrayIndexIsMadeOnceAtOpen) {
    TempDir dir;
    const auto path = dir.file("p.db");
    const char* take_away[] = {"DROP INDEX idx_search_stray_rows",
                               "DROP INDEX idx_search_stray_rows; CREATE INDEX idx_search_stray_rows ON search_content(c0)"};
    for (const char* sql : take_away) {
        std::string made;
        {
            Store s = ok(open_store(path));
            ok(s.execute("INSERT OR IGNORE INTO tasks (id, title, notes, created_at) VALUES (4, 'a', 'b', '2024-01-01T00:00:00Z')"));
            made = *ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'idx_search_stray_rows'"));
            ok(s.exec(sql));
        }
        Store s = ok(open_store(path));
        EXPECT_EQ(*ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'idx_search_stray_rows'")), made)
            << sql;
        EXPECT_EQ(*ok(s.query_value<std::string>("PRAGMA integrity_check")), "ok");
        const auto version = *ok(s.query_value<int64_t>("PRAGMA schema_version"));
        Store again = ok(open_store(path));
        EXPECT_EQ(*ok(again.query_value<int64_t>("PRAGMA schema_version")), version) << sql;
    }
}

TEST_F(SearchIndexTest, IdsReadInManyRunsAreInStep) {
    // Tasks of two statuses and notes each on another task: the lookup indexes give the ids out
    // of order, in two runs and in twenty.
    for (int i = 1; i <= 20; ++i) {
        add_task(i, "лес", "");
        if (i % 2)
            ok(store.execute("UPDATE tasks SET status = 'done', completed_at = '2024-01-02T00:00:00Z' WHERE id = ?1",
                             int64_t{i}));
    }
    for (int i = 1; i <= 20; ++i) {
        add_note(i, "река", "мост");
        ok(store.execute("UPDATE notes SET task_id = ?1 WHERE id = ?2", int64_t{21 - i}, int64_t{i}));
    }
    const std::string before = shadow_tables();
    const std::vector<std::string> rows = index_rows();
    EXPECT_FALSE(ok(check_search_index(store)));
    EXPECT_EQ(shadow_tables(), before);
    for (const char* damage : {"DELETE FROM search WHERE rowid = 2 * 7 + 1", "DELETE FROM search WHERE rowid = 2 * 8"}) {
        ok(store.exec(damage));
        EXPECT_TRUE(ok(check_search_index(store))) << damage;
        EXPECT_EQ(index_rows(), rows) << damage;
    }
}
