#include "storage/search_index.hpp"

#include <gtest/gtest.h>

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
