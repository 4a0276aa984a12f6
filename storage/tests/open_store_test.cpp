#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "storage/schema.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/tests/source_dir.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

std::string run_cli(const std::string& args) {
    std::string out;
    FILE* p = popen(("sqlite3 " + args + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

TEST(OpenStore, NewFileInMissingFoldersIsCurrent) {
    TempDir dir;
    const auto path = dir.file("a/b/c/guest.db");
    Store store = ok(open_store(path));
    EXPECT_EQ(ok(read_user_version(store)), kSchemaVersion);
    EXPECT_EQ(*ok(store.query_value<std::string>("PRAGMA journal_mode")), "wal");
    EXPECT_EQ(*ok(store.query_value<int64_t>("PRAGMA foreign_keys")), 1);
    // FULL (2): every commit reaches the disk before it is answered, whatever the library's default.
    EXPECT_EQ(*ok(store.query_value<int64_t>("PRAGMA synchronous")), 2);
    // Every ordinary table is STRICT (the full-text table and its shadows are not ordinary).
    auto loose = ok(store.query_rows<std::string>(
        "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND strict = 0 "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    std::vector<std::string> names;
    for (auto& [n] : loose) names.push_back(n);
    EXPECT_EQ(names, std::vector<std::string>{});
    EXPECT_EQ(count(store, "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND strict = 1"),
              39);
    auto search_sql = ok(store.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'search'"));
    EXPECT_NE(search_sql->find("fts5"), std::string::npos);
    EXPECT_NE(search_sql->find("unicode61 remove_diacritics 2"), std::string::npos);
    // 71 triggers from the scripts, 66 generated at open.
    EXPECT_EQ(count(store, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 71 + 66);
    // The day counts look activity up by segment.
    EXPECT_EQ(count(store, "SELECT count(*) FROM sqlite_schema WHERE name = 'idx_activity_segment'"), 1);
    auto id = ok(get_setting(store, "device_id"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{16}"))) << *id;

    // The outside view agrees.
    const std::string p = "'" + path.string() + "'";
    EXPECT_EQ(run_cli(p + " 'PRAGMA integrity_check; PRAGMA foreign_key_check; PRAGMA journal_mode; PRAGMA user_version'"),
              "ok\nwal\n45\n");
}

TEST(OpenStore, ReopeningChangesNothing) {
    TempDir dir;
    const auto path = dir.file("p.db");
    std::set<std::tuple<std::string, std::string, std::string>> first;
    std::string device;
    {
        Store s = ok(open_store(path));
        ok(set_setting(s, "daily_goal", "4"));
        first = schema_set(s);
        device = *ok(get_setting(s, "device_id"));
    }
    int64_t schema_version = 0;
    {
        Store s = ok(open_store(path));
        schema_version = *ok(s.query_value<int64_t>("PRAGMA schema_version"));
    }
    Store s = ok(open_store(path));
    // The generated triggers already have their texts, so none is written again.
    EXPECT_EQ(*ok(s.query_value<int64_t>("PRAGMA schema_version")), schema_version);
    EXPECT_EQ(schema_set(s), first);
    EXPECT_EQ(*ok(get_setting(s, "device_id")), device);
    EXPECT_EQ(*ok(get_setting(s, "daily_goal")), "4");
    EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 71 + 66);
}

// A profile from before an index made at open (the open list's sums index here) gains it at its
// next open, every row kept and the index complete.
TEST(OpenStore, AProfileWithoutALookupIndexGainsItKeepingItsRows) {
    TempDir dir;
    const auto path = dir.file("p.db");
    const std::string rows = "SELECT count(*) FROM segments WHERE task_id = 1";
    {
        Store s = ok(open_store(path));
        ok(s.exec("INSERT INTO tasks (id, title, created_at) VALUES (1, 't', '2026-03-01T08:00:00Z');"
                  "INSERT INTO segments (kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs) VALUES"
                  " ('focus', 1, 1500, '2026-03-01T08:00:00Z', '2026-03-01T08:25:00Z', 'completed', 1500),"
                  " ('focus', 1, 1500, '2026-03-01T09:00:00Z', '2026-03-01T09:25:00Z', 'manual_completed', NULL),"
                  " ('focus', 1, 1500, '2026-03-01T10:00:00Z', '2026-03-01T10:25:00Z', 'abandoned', 900);"
                  "DROP INDEX idx_segments_task_worked; DROP INDEX idx_segments_task_unworked;"));
        EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'idx_segments_task_%worked'"), 0);
    }
    Store s = ok(open_store(path));
    EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'idx_segments_task_%worked'"), 2);
    EXPECT_EQ(count(s, rows), 3);
    const std::string summed = " WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed',"
                               " 'manual_completed') AND mode <> 'open_ended' AND worked_secs IS ";
    EXPECT_EQ(count(s, "SELECT count(*) FROM segments INDEXED BY idx_segments_task_worked" + summed + "NOT NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM segments INDEXED BY idx_segments_task_unworked" + summed + "NULL"), 1);
    EXPECT_EQ(*ok(s.query_value<std::string>("PRAGMA integrity_check")), "ok");
}

TEST(OpenStore, AGeneratedTriggerThatDiffersIsBuiltAgain) {
    TempDir dir;
    const auto path = dir.file("p.db");
    std::string original;
    {
        Store s = ok(open_store(path));
        original = *ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'notes_revision_delete'"));
        ok(s.exec("DROP TRIGGER notes_revision_delete; DROP TRIGGER tasks_revision_update;"
                  "CREATE TRIGGER tasks_revision_update BEFORE UPDATE ON tasks BEGIN SELECT 1; END"));
    }
    Store s = ok(open_store(path));
    EXPECT_EQ(*ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'notes_revision_delete'")), original);
    auto update = ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'tasks_revision_update'"));
    EXPECT_NE(update->find("sync_change_bases"), std::string::npos);
    EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 71 + 66);
}

TEST(OpenStore, FileFromALaterVersionOpensUnchanged) {
    TempDir dir;
    const auto path = dir.file("p.db");
    {
        Store s = ok(open_store(path));
        ok(s.exec("PRAGMA user_version = 46; CREATE TABLE later (x INTEGER) STRICT;"
                  "ALTER TABLE habits ADD COLUMN later_col TEXT"));
    }
    Store s = ok(open_store(path));
    EXPECT_EQ(ok(read_user_version(s)), 46u);
    EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE name = 'later'"), 1);
    // The rebuilt triggers follow the newer columns.
    auto trig = ok(s.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'habits_revision_update'"));
    EXPECT_NE(trig->find("'later_col',OLD.\"later_col\""), std::string::npos);
}

TEST(OpenStore, ColumnNamesThatAreNotPlainIdentifiersAreRefused) {
    TempDir dir;
    const auto path = dir.file("p.db");
    {
        Store s = ok(open_store(path));
        ok(s.exec("PRAGMA user_version = 46; ALTER TABLE habits ADD COLUMN \"x') , (SELECT 1\" TEXT"));
    }
    auto s = open_store(path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, StorageError::Kind::Sqlite);
    // Nothing was half rebuilt.
    Store raw = connect(path);
    EXPECT_EQ(count(raw, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 71 + 66);
}

TEST(OpenStore, Failures) {
    TempDir dir;
    // A folder that cannot be made: its parent is a file.
    std::ofstream(dir.file("plain")) << "x";
    auto io = open_store(dir.file("plain/sub/p.db"));
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().kind, StorageError::Kind::Io);
    EXPECT_TRUE(io.error().text().starts_with("не удалось подготовить каталог данных: ")) << io.error().text();

    std::ofstream(dir.file("junk.db")) << std::string(4096, 'j');
    auto junk = open_store(dir.file("junk.db"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind, StorageError::Kind::Sqlite);
    EXPECT_TRUE(junk.error().text().starts_with("ошибка базы данных: ")) << junk.error().text();

    // A folder where the file should be: SQLite cannot open it, and says which path.
    std::filesystem::create_directories(dir.file("adir"));
    auto cant = open_store(dir.file("adir"));
    ASSERT_FALSE(cant);
    EXPECT_NE(cant.error().message.find(dir.file("adir").string()), std::string::npos) << cant.error().message;
}

TEST(OpenStore, UriLookingNamesAreOrdinaryFiles) {
    TempDir dir;
    // The working folder is the process's: the next tests find it as it was, whatever fails here.
    struct BackTo {
        std::filesystem::path folder = std::filesystem::current_path();
        ~BackTo() { std::filesystem::current_path(folder); }
    } back;
    std::filesystem::current_path(dir.path());
    {
        Store s = ok(open_store("file:x.db?mode=memory"));
        EXPECT_EQ(s.path(), dir.path() / "file:x.db?mode=memory");
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:x.db?mode=memory"));
}

TEST(OpenStore, SchemaMatchesTheScriptsRunByTheCli) {
    TempDir dir;
    const std::filesystem::path src = source_dir();
    const auto cli = dir.file("cli.db");
    // One CLI process reads every script file in turn, each in a transaction as the program runs it.
    std::ofstream input(dir.file("all.sql"));
    input << "PRAGMA synchronous = OFF;\n";
    for (const auto& f : schema_script_files())
        input << "BEGIN;\n.read '" << (std::filesystem::path(src) / "storage/schema" / std::string(f.file_name)).string()
              << "'\nCOMMIT;\n";
    input.close();
    EXPECT_EQ(run_cli("-bail '" + cli.string() + "' < '" + dir.file("all.sql").string() + "'"), "");
    Store ours = at_version(dir.file("ours.db"), kSchemaVersion);
    Store theirs = connect(cli);
    EXPECT_EQ(schema_dump(ours), schema_dump(theirs));
}

TEST(OpenStore, AForeignFileAtVersionZeroIsRefusedUntouched) {
    TempDir dir;
    const auto path = dir.file("other.db");
    ASSERT_EQ(run_cli(path.string() + " 'CREATE TABLE tasks (x); INSERT INTO tasks VALUES (1)'"), "");
    auto read_all = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = read_all();
    auto s = open_store(path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, StorageError::Kind::Sqlite);
    EXPECT_EQ(s.error().text(), "ошибка базы данных: не база профиля: в файле " + path.string() +
                                    " таблицы другой программы");
    EXPECT_EQ(read_all(), before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));

    // An empty file at version 0 is a new profile.
    std::ofstream(dir.file("empty.db")).close();
    EXPECT_TRUE(open_store(dir.file("empty.db")).has_value());
}
