#include <gtest/gtest.h>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/sync_repo.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct SyncTriggers : ::testing::Test {
    TempDir dir;
    Store s = ok(open_store(dir.file("p.db")));
    std::string device = *ok(get_setting(s, "device_id"));

    void sync_on() {
        ok(set_setting(s, "sync_on", "1"));
        ok(s.exec("DELETE FROM sync_change_bases; DELETE FROM sync_outbox"));
    }
    std::string text(const std::string& sql) { return ok(s.query_value<std::string>(sql)).value_or("<no row>"); }
    using Base = std::tuple<std::string, std::string, int64_t, std::optional<std::string>>;
    std::vector<Base> bases() {
        return ok(s.query_rows<std::string, std::string, int64_t, std::optional<std::string>>(
            "SELECT table_name, key, revision, payload FROM sync_change_bases ORDER BY table_name, key"));
    }
    void add_instance() {
        ok(s.exec("INSERT INTO task_templates (id, device_id, title, weekdays, starts_on, updated_at) "
                  "VALUES (1, 'phone', 't', 1, 's', 'u0');"
                  "INSERT INTO task_instances (id, device_id, template_id, date, updated_at) VALUES (2, 'phone', 1, 'd', 'u1')"));
    }
};

}  // namespace

TEST(SyncTables, OrderAndKeys) {
    std::string synced;
    for (const auto& t : sync_tables()) synced += ' ' + std::string(t.name);
    ASSERT_EQ(sync_tables().size(), 19u) << "counted the synced tables of sync_tables():" << synced << "; expected 19";
    EXPECT_EQ(sync_table_rank("task_lists"), 0u);
    EXPECT_EQ(sync_table_rank("token_ledger"), 18u);
    EXPECT_EQ(sync_table_rank("rules"), 19u);
    EXPECT_EQ(sync_table_rank("Tasks"), 19u);
    EXPECT_FALSE(is_synced_table("sync_outbox"));
    const SyncTable* marks = find_sync_table("habit_marks");
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(std::vector<std::string_view>(marks->key_columns.begin(), marks->key_columns.end()),
              (std::vector<std::string_view>{"habit_id", "date"}));
    size_t workflow = 0;
    for (const auto& t : sync_tables()) workflow += t.workflow;
    EXPECT_EQ(workflow, 3u);
}

TEST_F(SyncTriggers, StatementTextHasItsFixedForm) {
    const std::string pad = "\n                ";
    const std::string key = "json_object('habit_id', NEW.\"habit_id\", 'date', NEW.\"date\")";
    EXPECT_EQ(text("SELECT sql FROM sqlite_schema WHERE name = 'habit_marks_revision_insert'"),
              "CREATE TRIGGER habit_marks_revision_insert AFTER INSERT ON habit_marks" + pad +
                  "WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)" + pad +
                  "BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)" + pad + "VALUES('habit_marks'," +
                  key + ",COALESCE((SELECT revision FROM sync_bases WHERE table_name='habit_marks' AND key=" + key +
                  "),0),NULL)" + pad + "ON CONFLICT(table_name,key) DO NOTHING; END");
    EXPECT_NE(text("SELECT sql FROM sqlite_schema WHERE name = 'day_bets_revision_update'")
                  .find("json_object('date',OLD.\"date\",'staked',OLD.\"staked\",'goal',OLD.\"goal\","),
              std::string::npos);
    EXPECT_EQ(text("SELECT sql FROM sqlite_schema WHERE name = 'task_instances_workflow_delete'"),
              "CREATE TRIGGER task_instances_workflow_delete AFTER DELETE ON task_instances\n                    "
              "WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)\n"
              "                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) "
              "VALUES('task_instances',OLD.device_id,json_object('id', OLD.\"id\"),"
              "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),1); END");
}

TEST_F(SyncTriggers, SilentWhileSyncIsOffOrQuiet) {
    add_instance();
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_change_bases") + count(s, "SELECT count(*) FROM sync_outbox"), 0);
    sync_on();
    ok(s.exec("INSERT INTO sync_quiet VALUES ('revision');"
              "UPDATE task_instances SET date = 'e'; DELETE FROM task_instances;"
              "INSERT INTO tasks (id, title, created_at) VALUES (1, 't', 'c')"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_change_bases"), 0);
    // The schema's own outbox triggers ignore sync_quiet; the workflow ones do not.
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_outbox WHERE table_name = 'task_instances'"), 0);
    EXPECT_GT(count(s, "SELECT count(*) FROM sync_outbox WHERE table_name = 'tasks'"), 0);
}

TEST_F(SyncTriggers, TheFirstChangeFixesTheBase) {
    ok(s.exec("INSERT INTO habits (id, name, color, created_at, device_id, updated_at) VALUES (1, 'h', 3, 'c', 'd', 'u')"));
    sync_on();
    ok(s.exec("INSERT INTO sync_bases VALUES ('habits', '{\"id\":1}', 7, '{}');"
              "UPDATE habits SET name = 'i'; UPDATE habits SET name = 'j'"));
    EXPECT_EQ(bases(), (std::vector<Base>{{"habits", "{\"id\":1}", 7,
                                           "{\"id\":1,\"name\":\"h\",\"color\":3,\"created_at\":\"c\",\"device_id\":\"d\","
                                           "\"updated_at\":\"u\"}"}}));
    // Its key text is the one the schema's outbox trigger queued.
    EXPECT_EQ(text("SELECT DISTINCT key FROM sync_outbox"), "{\"id\":1}");
}

TEST_F(SyncTriggers, InsertedRowsHaveNoKnownBase) {
    sync_on();
    ok(s.exec("INSERT INTO sync_bases VALUES ('day_bets', '{\"date\":\"2024-01-02\"}', 4, '{}');"
              "INSERT INTO day_bets (date, staked, goal, placed_at) VALUES ('2024-01-01', 1, 1, 'p'), ('2024-01-02', 1, 1, 'p');"
              "UPDATE day_bets SET staked = 2; DELETE FROM day_bets"));
    EXPECT_EQ(bases(), (std::vector<Base>{{"day_bets", "{\"date\":\"2024-01-01\"}", 0, std::nullopt},
                                          {"day_bets", "{\"date\":\"2024-01-02\"}", 4, std::nullopt}}));
}

TEST_F(SyncTriggers, WorkflowTablesAreQueued) {
    sync_on();
    add_instance();
    ok(s.exec("UPDATE task_instances SET updated_at = 'u2'"));
    const std::string before = text("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 'now')");
    ok(s.exec("DELETE FROM task_instances"));
    using Row = std::tuple<std::string, std::string, std::string, std::string, int>;
    auto rows = ok(s.query_rows<std::string, std::string, std::string, std::string, int>(
        "SELECT table_name, device_id, key, stamp, deleted FROM sync_outbox ORDER BY seq"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{"task_templates", "phone", "{\"id\":1}", "u0", 0}));
    EXPECT_EQ(rows[1], (Row{"task_instances", "phone", "{\"id\":2}", "u1", 0}));
    EXPECT_EQ(rows[2], (Row{"task_instances", "phone", "{\"id\":2}", "u2", 0}));
    EXPECT_EQ(std::get<4>(rows[3]), 1);
    EXPECT_EQ(std::get<1>(rows[3]), "phone");
    EXPECT_GE(std::get<3>(rows[3]), before);
}

TEST_F(SyncTriggers, DeviceLocalSettingsGetABaseButNoOutboxRow) {
    sync_on();
    ok(set_setting(s, "machine_state", "{}"));
    EXPECT_EQ(bases(), (std::vector<Base>{{"settings", "{\"key\":\"machine_state\"}", 0, std::nullopt}}));
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_outbox"), 0);
}
