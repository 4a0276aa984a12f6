// Older profiles brought to the current schema: each fixture holds the rows a data-changing script
// touches, written at the version just before it, then opened as the program opens a profile.
#include <gtest/gtest.h>

#include "storage/schema.hpp"
#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct Migrate : ::testing::Test {
    TempDir dir;
    std::filesystem::path path = dir.file("p.db");

    // Writes `sql` into a file at `version`, then opens it for real.
    Store upgrade(uint32_t version, const std::string& sql) {
        {
            Store old = at_version(path, version);
            ok(old.exec(sql));
        }
        return ok(open_store(path));
    }
};

template <class... Cols>
std::vector<std::tuple<Cols...>> rows(Store& s, const std::string& sql) {
    return ok(s.template query_rows<Cols...>(sql));
}

using Pair = std::tuple<std::string, std::string>;

// The built-in scripts without the duplicate removal added to 17, 33 and 34.
std::vector<std::string> unmended_scripts() {
    std::vector<std::string> out;
    for (auto text : schema_scripts()) {
        std::string s(text);
        for (size_t at; (at = s.find("-- begin duplicate removal\n")) != std::string::npos;) {
            const std::string end = "-- end duplicate removal\n";
            s.erase(at, s.find(end, at) + end.size() - at);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST_F(Migrate, RunsOnlyMissingScriptsInOrderEachCommitted) {
    const std::vector<std::string_view> scripts = {
        "CREATE TABLE log (n INTEGER) STRICT", "INSERT INTO log VALUES (2)", "INSERT INTO log VALUES (3)",
        "INSERT INTO log VALUES (4); INSERT INTO nowhere VALUES (1)", "INSERT INTO log VALUES (5)"};
    Store s = connect(path);
    ok(s.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    ok(apply_schema_scripts(s, std::span(scripts).first(2)));
    auto r = apply_schema_scripts(s, scripts);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("nowhere"), std::string::npos);
    // Script 4's first statement went with it; 1 to 3 stay committed.
    EXPECT_EQ(ok(read_user_version(s)), 3u);
    EXPECT_EQ(rows<int>(s, "SELECT n FROM log"), (std::vector<std::tuple<int>>{{2}, {3}}));
    EXPECT_FALSE(s.in_transaction());
    // The next run starts again at the failed script.
    std::vector<std::string_view> mended = scripts;
    mended[3] = "INSERT INTO log VALUES (4)";
    EXPECT_EQ(ok(apply_schema_scripts(s, mended)), 5u);
    EXPECT_EQ(rows<int>(s, "SELECT n FROM log"), (std::vector<std::tuple<int>>{{2}, {3}, {4}, {5}}));
}

TEST_F(Migrate, AFailingScriptFailsTheOpenAndKeepsEarlierVersions) {
    { Store old = at_version(path, 31); }
    std::vector<std::string_view> scripts(schema_scripts().begin(), schema_scripts().end());
    scripts[32] = "CREATE TABLE half (x INTEGER) STRICT; SELECT * FROM no_such_table";
    Store s = connect(path);
    auto r = run_migrations(s, scripts);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("ошибка базы данных: no such table")) << r.error().text();
    EXPECT_EQ(ok(read_user_version(s)), 32u);
    EXPECT_EQ(count(s, "SELECT count(*) FROM sqlite_schema WHERE name = 'half'"), 0);
}

TEST_F(Migrate, Script10And32DropTheirSettings) {
    Store s = upgrade(9, "INSERT INTO settings VALUES ('garden_landscape', 'x'), ('sync_push_cursor', '9'), "
                         "('sync_pull_cursor', '7')");
    EXPECT_EQ(rows<std::string>(s, "SELECT key FROM settings WHERE key <> 'device_id' ORDER BY key"),
              (std::vector<std::tuple<std::string>>{{"sync_pull_cursor"}}));
}

TEST_F(Migrate, Script17RenamesAchievementsAndDropsOldCodesWhoseNewCodeExists) {
    Store s = upgrade(16, "INSERT INTO achievements VALUES ('perfect_day', 'old'), ('perfect_1', 'new'), "
                          "('focus_10h', 'f'), ('habit_full_30', 'h'), ('someone_else', 's')");
    EXPECT_EQ((rows<std::string, std::string>(s, "SELECT code, unlocked_at FROM achievements ORDER BY code")),
              (std::vector<Pair>{{"focus_10", "f"}, {"habits_all_30", "h"}, {"perfect_1", "new"}, {"someone_else", "s"}}));
}

TEST_F(Migrate, Scripts22And23IndexTasksAndSplitNotes) {
    {
        Store old = at_version(path, 21);
        ok(old.exec("INSERT INTO tasks (id, title, notes, created_at) VALUES (1, 'Ёлка', 'ёж', 'c')"));
    }
    {
        Store old = at_version(path, 22);
        ok(old.exec("INSERT INTO notes (id, body, origin, created_at, updated_at) VALUES "
                    "(1, '# word' || char(10,10,10) || 'second', 'quick', 'c', 'u1'),"
                    "(2, 'single line', 'quick', 'c', 'u2'),"
                    "(3, '  ## Head  ' || char(10) || 'rest' || char(10) || 'ёмко', 'quick', 'c', 'u3')"));
    }
    Store s = ok(open_store(path));
    using Note = std::tuple<int, std::string, std::string, std::string, std::string, std::optional<std::string>>;
    EXPECT_EQ((rows<int, std::string, std::string, std::string, std::string, std::optional<std::string>>(
                  s, "SELECT id, title, body, updated_at, edited_at, archived_at FROM notes ORDER BY id")),
              (std::vector<Note>{{1, "word", "second", "u1", "u1", std::nullopt},
                                 {2, "single line", "", "u2", "u2", std::nullopt},
                                 {3, "Head", "rest\nёмко", "u3", "u3", std::nullopt}}));
    EXPECT_EQ((rows<std::string, int, std::string>(s, "SELECT kind, ref_id, text FROM search ORDER BY kind, ref_id")),
              (std::vector<std::tuple<std::string, int, std::string>>{
                  {"note", 1, "word second"}, {"note", 2, "single line "}, {"note", 3, "Head rest\nемко"},
                  {"task", 1, "Елка еж"}}));
}

TEST_F(Migrate, Script28KeepsTheOldestAwardOfEachKind) {
    Store s = upgrade(27,
                      "INSERT INTO xp_events (id, ts, amount, reason, ref_id) VALUES "
                      "(5, 't', 1, 'goal', 20240101), (3, 't', 1, 'goal', 20240101), (4, 't', 1, 'streak', 20240101),"
                      "(6, 't', 1, 'goal', NULL), (7, 't', 1, 'goal', NULL), (8, 't', 1, 'focus', 1), (9, 't', 1, 'focus', 1);"
                      "INSERT INTO token_ledger (id, ts, delta, reason, ref_id) VALUES "
                      "(2, 't', 5, 'level', 3), (1, 't', 5, 'level', 3), (10, 't', 5, 'level', 4)");
    EXPECT_EQ(rows<int>(s, "SELECT id FROM xp_events ORDER BY id"),
              (std::vector<std::tuple<int>>{{3}, {4}, {6}, {7}, {8}, {9}}));
    EXPECT_EQ(rows<int>(s, "SELECT id FROM token_ledger ORDER BY id"), (std::vector<std::tuple<int>>{{1}, {10}}));
}

TEST_F(Migrate, Script29StampsExistingRowsWithTheOldestInstant) {
    Store s = upgrade(28,
                      "INSERT INTO tasks (id, title, created_at) VALUES (1, 't', 'c');"
                      "INSERT INTO settings VALUES ('daily_goal', '4');"
                      "INSERT INTO notes (id, body, origin, created_at, updated_at) VALUES (1, 'b', 'o', 'c', 'u')");
    EXPECT_EQ((rows<std::string, std::string>(s, "SELECT updated_at, device_id FROM tasks")),
              (std::vector<Pair>{{"1970-01-01T00:00:00Z", ""}}));
    EXPECT_EQ((rows<std::string>(s, "SELECT updated_at FROM settings WHERE key = 'daily_goal'")),
              (std::vector<std::tuple<std::string>>{{"1970-01-01T00:00:00Z"}}));
    EXPECT_EQ((rows<std::string>(s, "SELECT updated_at FROM notes")), (std::vector<std::tuple<std::string>>{{"u"}}));
}

TEST_F(Migrate, Script30MovesWideBandIdsAndEveryReference) {
    {
        Store old = at_version(path, 29);
        ok(old.exec("INSERT INTO task_lists (id, name, updated_at) VALUES (5000000000007, 'l', 'u');"
                    "INSERT INTO tasks (id, list_id, title, created_at, updated_at) VALUES "
                    "(5000000000123, 5000000000007, 't', 'c', 'u'), (42, NULL, 'small', 'c', 'u');"
                    "INSERT INTO notes (id, list_id, task_id, body, origin, created_at, updated_at) VALUES "
                    "(7000000000001, 5000000000007, 5000000000123, 'b', 'o', 'c', 'u');"
                    "INSERT INTO habits (id, name, color, created_at, updated_at) VALUES (5000000000002, 'h', 1, 'c', 'u');"
                    "INSERT INTO habit_marks (habit_id, date, state, marked_at, updated_at) "
                    "VALUES (5000000000002, '2024-01-01', 'done', 'm', 'u');"
                    "INSERT INTO segments (id, kind, task_id, planned_secs, started_at, ended_at, outcome) "
                    "VALUES (5000000000050, 'focus', 5000000000123, 1500, 's', 'e', 'completed');"
                    "INSERT INTO activity_intervals (id, started_at, ended_at, is_idle, segment_id) "
                    "VALUES (5000000000060, 's', 'e', 0, 5000000000050);"
                    "INSERT INTO violations (id, ts, segment_id, kind, target, action_taken) "
                    "VALUES (5000000000070, 't', 5000000000050, 'app', 'x', 'warn');"
                    "INSERT INTO guests (segment_id, code, seen_at) VALUES (5000000000050, 'fox', 't');"
                    "INSERT INTO xp_events (id, ts, amount, reason, ref_id) VALUES "
                    "(5000000000080, 't', 1, 'task', 5000000000123), (81, 't', 1, 'goal', 20240101);"
                    "INSERT INTO token_ledger (id, ts, delta, reason, ref_id) VALUES (5000000000090, 't', 1, 'task', 5000000000123);"));
    }
    Store s = ok(open_store(path));
    EXPECT_EQ((rows<int64_t, std::optional<int64_t>, std::string>(s, "SELECT id, list_id, updated_at FROM tasks ORDER BY id")),
              (std::vector<std::tuple<int64_t, std::optional<int64_t>, std::string>>{
                  {42, std::nullopt, "u"}, {5'000'000'123, 5'000'000'007, "u"}}));
    EXPECT_EQ((rows<int64_t, int64_t, int64_t, std::string>(s, "SELECT id, list_id, task_id, updated_at FROM notes")),
              (std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>>{{7'000'000'001, 5'000'000'007, 5'000'000'123, "u"}}));
    EXPECT_EQ(count(s, "SELECT id FROM task_lists"), 5'000'000'007);
    EXPECT_EQ(count(s, "SELECT habit_id FROM habit_marks"), 5'000'000'002);
    EXPECT_EQ(count(s, "SELECT id FROM habits"), 5'000'000'002);
    EXPECT_EQ((rows<int64_t, int64_t>(s, "SELECT id, task_id FROM segments")),
              (std::vector<std::tuple<int64_t, int64_t>>{{5'000'000'050, 5'000'000'123}}));
    EXPECT_EQ((rows<int64_t, int64_t>(s, "SELECT id, segment_id FROM activity_intervals")),
              (std::vector<std::tuple<int64_t, int64_t>>{{5'000'000'060, 5'000'000'050}}));
    EXPECT_EQ((rows<int64_t, int64_t>(s, "SELECT id, segment_id FROM violations")),
              (std::vector<std::tuple<int64_t, int64_t>>{{5'000'000'070, 5'000'000'050}}));
    EXPECT_EQ(count(s, "SELECT segment_id FROM guests"), 5'000'000'050);
    EXPECT_EQ((rows<int64_t, int64_t>(s, "SELECT id, ref_id FROM xp_events ORDER BY id")),
              (std::vector<std::tuple<int64_t, int64_t>>{{81, 20240101}, {5'000'000'080, 5'000'000'123}}));
    EXPECT_EQ((rows<int64_t, int64_t>(s, "SELECT id, ref_id FROM token_ledger")),
              (std::vector<std::tuple<int64_t, int64_t>>{{5'000'000'090, 5'000'000'123}}));
    EXPECT_EQ((rows<std::string, int64_t>(s, "SELECT kind, ref_id FROM search ORDER BY ref_id")),
              (std::vector<std::tuple<std::string, int64_t>>{{"task", 42}, {"task", 5'000'000'123}, {"note", 7'000'000'001}}));
    EXPECT_EQ(count(s, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

TEST_F(Migrate, Script31EndsArchiving) {
    Store s = upgrade(30,
                      "INSERT INTO tasks (id, title, status, created_at, completed_at, archived_at, updated_at) VALUES "
                      "(1, 'a', 'archived', 'C1', NULL, 'A1', 'u'), (2, 'b', 'open', 'C2', 'D2', 'A2', 'u'),"
                      "(3, 'c', 'archived', 'C3', NULL, NULL, 'u'), (4, 'd', 'open', 'C4', NULL, NULL, 'u');"
                      "INSERT INTO notes (id, body, origin, created_at, updated_at, archived_at) VALUES "
                      "(1, 'x', 'o', 'c', 'u', 'A'), (2, 'y', 'o', 'c', 'u', NULL)");
    using Row = std::tuple<int, std::string, std::optional<std::string>, std::optional<std::string>>;
    EXPECT_EQ((rows<int, std::string, std::optional<std::string>, std::optional<std::string>>(
                  s, "SELECT id, status, completed_at, archived_at FROM tasks ORDER BY id")),
              (std::vector<Row>{{1, "done", "A1", std::nullopt},
                                {2, "done", "D2", std::nullopt},
                                {3, "done", "C3", std::nullopt},
                                {4, "open", std::nullopt, std::nullopt}}));
    EXPECT_EQ(count(s, "SELECT count(*) FROM notes WHERE archived_at IS NOT NULL"), 0);
    // Changed rows are stamped by the triggers of script 29; the others keep their stamps.
    EXPECT_EQ(count(s, "SELECT count(*) FROM tasks WHERE updated_at = 'u'"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM notes WHERE updated_at = 'u'"), 1);
    EXPECT_EQ(*ok(s.query_value<std::string>("SELECT updated_at FROM tasks WHERE id = 4")), "u");
    EXPECT_EQ(*ok(s.query_value<std::string>("SELECT updated_at FROM notes WHERE id = 2")), "u");
}

TEST_F(Migrate, Script33CopiesEditTimesAndRemembersShownNotifications) {
    Store s = upgrade(32,
                      "INSERT INTO notes (id, body, origin, created_at, updated_at) VALUES (1, 'b', 'o', 'c', 'U1');"
                      "INSERT INTO task_lists (id, name) VALUES (1, 'l');"
                      "INSERT INTO notifications (ts, kind, title, link) VALUES "
                      "('t', 'a', 'x', NULL), ('t', 'a', 'y', NULL), ('t', 'b', 'z', 'open')");
    EXPECT_EQ((rows<std::string, std::string>(s, "SELECT updated_at, edited_at FROM notes")), (std::vector<Pair>{{"U1", "U1"}}));
    EXPECT_EQ(*ok(s.query_value<std::string>("SELECT created_at FROM task_lists")), "1970-01-01T00:00:00Z");
    EXPECT_EQ((rows<std::string, std::string>(s, "SELECT kind, link FROM notification_seen ORDER BY kind")),
              (std::vector<Pair>{{"a", ""}, {"b", "open"}}));
}

TEST_F(Migrate, Script40GivesQueuedChangesAnUnknownBase) {
    Store s = upgrade(39,
                      "INSERT INTO sync_outbox (table_name, device_id, key, stamp) VALUES "
                      "('tasks', 'd', '{\"id\":1}', 's'), ('tasks', 'd', '{\"id\":1}', 's'), ('notes', 'd', '{\"id\":2}', 's')");
    EXPECT_EQ((rows<std::string, std::string, int, std::optional<std::string>>(
                  s, "SELECT table_name, key, revision, payload FROM sync_change_bases ORDER BY table_name")),
              (std::vector<std::tuple<std::string, std::string, int, std::optional<std::string>>>{
                  {"notes", "{\"id\":2}", 0, std::nullopt}, {"tasks", "{\"id\":1}", 0, std::nullopt}}));
}

// Scripts 17, 33 and 34 as first written refuse a file with duplicates, and that profile would
// never open again; the built-in ones remove the duplicates (keeping the oldest row) first.
const char* const kDuplicates =
    "INSERT INTO xp_events (id, ts, amount, reason, ref_id) VALUES "
    "(2, 't', 1, 'quest:q', 20240101), (1, 't', 1, 'quest:q', 20240101), (3, 't', 1, 'quest:q', 5), (4, 't', 1, 'quest:q', 5),"
    "(6, 't', 1, 'task', 9), (5, 't', 1, 'task', 9), (8, 't', 1, 'habit:h', 20240101), (7, 't', 1, 'habit:h', 20240101);"
    "INSERT INTO token_ledger (id, ts, delta, reason, ref_id) VALUES "
    "(12, 't', 1, 'quest:q', 20240101), (11, 't', 1, 'quest:q', 20240101), (14, 't', 1, 'bet_won', 20240101),"
    "(13, 't', 1, 'bet_won', 20240101), (15, 't', 1, 'bet_won', NULL), (16, 't', 1, 'bet_won', NULL)";

TEST_F(Migrate, Scripts33And34RemoveExactlyTheDuplicates) {
    Store s = upgrade(32, kDuplicates);
    EXPECT_EQ(rows<int>(s, "SELECT id FROM xp_events ORDER BY id"),
              (std::vector<std::tuple<int>>{{1}, {3}, {4}, {5}, {7}}));
    EXPECT_EQ(rows<int>(s, "SELECT id FROM token_ledger ORDER BY id"),
              (std::vector<std::tuple<int>>{{11}, {13}, {15}, {16}}));
}

TEST_F(Migrate, UnmendedScriptsWouldStopAtTheDuplicates) {
    const auto unmended = unmended_scripts();
    {
        Store old = at_version(path, 32);
        ok(old.exec(kDuplicates));
    }
    Store s = connect(path);
    auto r = apply_schema_scripts(s, views(unmended));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("UNIQUE"), std::string::npos) << r.error().message;
    EXPECT_EQ(ok(read_user_version(s)), 32u);

    TempDir other;
    Store a = at_version(other.file("a.db"), 16);
    ok(a.exec("INSERT INTO achievements VALUES ('perfect_day', 'x'), ('perfect_1', 'y')"));
    EXPECT_FALSE(apply_schema_scripts(a, views(unmended)));
    EXPECT_EQ(ok(read_user_version(a)), 16u);
}

TEST_F(Migrate, MendedAndUnmendedScriptsBuildTheSameSchema) {
    const auto unmended = unmended_scripts();
    // The removal blocks are really there, and nothing else differs.
    size_t differing = 0;
    for (size_t i = 0; i < unmended.size(); ++i) differing += unmended[i] != schema_scripts()[i];
    EXPECT_EQ(differing, 3u);
    // A file at 16 with clean rows, taken through both lists.
    const char* rows_at_16 = "INSERT INTO achievements VALUES ('perfect_day', 'x'), ('tasks_25', 'y');"
                             "INSERT INTO xp_events (id, ts, amount, reason, ref_id) VALUES (1, 't', 1, 'task', 9)";
    TempDir other;
    Store a = at_version(other.file("a.db"), 16);
    Store b = at_version(other.file("b.db"), 16);
    ok(a.exec(rows_at_16));
    ok(b.exec(rows_at_16));
    ok(run_migrations(a));
    ok(run_migrations(b, views(unmended)));
    EXPECT_EQ(schema_dump(a), schema_dump(b));
    EXPECT_EQ(rows<std::string>(a, "SELECT code FROM achievements ORDER BY code"),
              rows<std::string>(b, "SELECT code FROM achievements ORDER BY code"));
}
