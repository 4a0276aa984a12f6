// The search table's one definition against what the files hold: the stored script that first
// made it, and the table and FTS5 tables a fresh open makes.
#include "storage/search_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/schema.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct SearchTableTest : RepoTest {};

std::vector<std::string> column_names(Store& s, const std::string& table) {
    std::vector<std::string> out;
    for (auto& [name] : ok(s.query_rows<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table)))
        out.push_back(name);
    return out;
}

}  // namespace

TEST(SearchTable, ScriptTwentyTwoMadeTheDefinitionsFirstForm) {
    const SchemaScript& script = schema_script_files()[21];
    ASSERT_EQ(script.file_name, "22_notes_search.sql");
    EXPECT_NE(script.sql.find("\n" + std::string(search_table::kScriptSql) + ";\n"), std::string_view::npos)
        << search_table::kScriptSql;
    TempDir dir;
    Store s = at_version(dir.file("p.db"), 22);
    EXPECT_EQ(*ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = ?1", search_table::kName)),
              search_table::kScriptSql);
}

TEST_F(SearchTableTest, AFreshOpenMakesTheDefinedSearchTable) {
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                                                 search_table::kName)),
              search_table::kSql);
    EXPECT_NE(search_table::kSql.find("prefix = '1 2'"), std::string_view::npos);

    std::vector<std::string> columns;
    for (const auto& c : search_table::kColumns) columns.emplace_back(c.name);
    EXPECT_EQ(column_names(store, std::string(search_table::kName)), columns);

    // FTS5's own tables are the ones the readers name, and no others.
    std::vector<std::string> shadows(search_table::kShadowTables.begin(), search_table::kShadowTables.end());
    std::sort(shadows.begin(), shadows.end());
    std::vector<std::string> made;
    for (auto& [name] : ok(store.query_rows<std::string>(
             "SELECT name FROM sqlite_schema WHERE type = 'table' AND name GLOB ?1 || '_*' ORDER BY name",
             search_table::kName)))
        made.push_back(name);
    EXPECT_EQ(made, shadows);

    std::vector<std::string> content = {"id"};
    content.insert(content.end(), search_table::kContentColumns.begin(), search_table::kContentColumns.end());
    EXPECT_EQ(column_names(store, std::string(search_table::kContentTable)), content);
    // A row's kind, ref_id and text stand in the content columns the definition names for them.
    ok(store.execute("INSERT INTO tasks (id, title, notes, created_at) VALUES (4, 'Ёж', 'нора', '2024-01-01T00:00:00Z')"));
    const std::string row = *ok(store.query_value<std::string>(
        "SELECT " + std::string(search_table::content_column(search_table::kKindColumn)) + " || ':' || " +
        std::string(search_table::content_column(search_table::kRefIdColumn)) + " || ':' || " +
        std::string(search_table::content_column(search_table::kTextColumn)) + " FROM " +
        std::string(search_table::kContentTable) + " WHERE id = 8"));
    EXPECT_EQ(row, "task:4:Еж нора");
}
