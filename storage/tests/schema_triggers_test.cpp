// What the current schema does by itself: stamping, search rows, cascades, constraints, and the
// outbox rows its triggers queue.
#include <gtest/gtest.h>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"
#include "storage/tests/test_db.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct Schema : ::testing::Test {
    TempDir dir;
    Store s = ok(open_store(dir.file("p.db")));
    std::string device = *ok(get_setting(s, "device_id"));

    std::string now() { return *ok(s.query_value<std::string>("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 'now')")); }
    std::string text(const std::string& sql) { return ok(s.query_value<std::string>(sql)).value_or("<no row>"); }
    void sync_on() { ok(set_setting(s, "sync_on", "1")); }
    // (table, device, key, deleted) of every queued row, in queue order.
    std::vector<std::tuple<std::string, std::string, std::string, int>> outbox() {
        return ok(s.query_rows<std::string, std::string, std::string, int>(
            "SELECT table_name, device_id, key, deleted FROM sync_outbox ORDER BY seq"));
    }
    void add_task(int64_t id, const std::string& extra_cols = "", const std::string& extra_vals = "") {
        ok(s.exec("INSERT INTO tasks (id, title, created_at" + extra_cols + ") VALUES (" + std::to_string(id) +
                  ", 'T', 'c'" + extra_vals + ")"));
    }
};

using Queued = std::tuple<std::string, std::string, std::string, int>;

}  // namespace

TEST_F(Schema, InsertsAreStampedUnlessTheWriterStamped) {
    const std::string before = now();
    add_task(1);
    add_task(2, ", device_id, updated_at", ", 'phone', '2020-01-01T00:00:00Z'");
    EXPECT_GE(text("SELECT updated_at FROM tasks WHERE id = 1"), before);
    EXPECT_EQ(text("SELECT device_id FROM tasks WHERE id = 1"), device);
    EXPECT_EQ(text("SELECT device_id || ' ' || updated_at FROM tasks WHERE id = 2"), "phone 2020-01-01T00:00:00Z");
}

TEST_F(Schema, UpdatesMoveTheStampForwardOnly) {
    add_task(1, ", device_id, updated_at", ", 'phone', '2020-01-01T00:00:00Z'");
    add_task(2, ", updated_at", ", '2999-01-01T00:00:00Z'");
    const std::string before = now();
    ok(s.exec("UPDATE tasks SET title = 'Ёж и ёлка' WHERE id IN (1, 2)"));
    EXPECT_GE(text("SELECT updated_at FROM tasks WHERE id = 1"), before);
    EXPECT_EQ(text("SELECT updated_at FROM tasks WHERE id = 2"), "2999-01-01T00:00:00Z");
    // A task keeps its creating device; a setting records its last writer.
    EXPECT_EQ(text("SELECT device_id FROM tasks WHERE id = 1"), "phone");
    ok(s.exec("INSERT INTO settings (key, value, device_id, updated_at) VALUES ('daily_goal', '3', 'phone', '2020')"));
    ok(set_setting(s, "daily_goal", "3"));
    EXPECT_EQ(text("SELECT device_id FROM settings WHERE key = 'daily_goal'"), device);
    EXPECT_EQ(text("SELECT text FROM search WHERE kind = 'task' AND ref_id = 1"), "Еж и елка ");
    // Applying server rows (sync_quiet) is not restamped.
    const std::string stamped = text("SELECT updated_at FROM tasks WHERE id = 2");
    ok(s.exec("INSERT INTO sync_quiet VALUES ('revision'); UPDATE tasks SET title = 'r' WHERE id = 2"));
    ok(s.exec("UPDATE tasks SET updated_at = '2000-01-01T00:00:00Z' WHERE id = 2; UPDATE tasks SET title = 's' WHERE id = 2"));
    EXPECT_EQ(text("SELECT updated_at FROM tasks WHERE id = 2"), "2000-01-01T00:00:00Z");
    EXPECT_NE(stamped, "");
}

TEST_F(Schema, SearchFollowsTitlesAndBodiesOnly) {
    ok(s.exec("INSERT INTO notes (id, body, origin, created_at, updated_at, title) VALUES (5, 'тело', 'o', 'c', '', 'Ёмкость')"));
    EXPECT_EQ(text("SELECT text FROM search WHERE kind = 'note' AND ref_id = 5"), "Емкость тело");
    ok(s.exec("UPDATE notes SET pinned = 1 WHERE id = 5; UPDATE search SET text = 'stale' WHERE ref_id = 5"));
    EXPECT_EQ(text("SELECT text FROM search WHERE ref_id = 5"), "stale");
    ok(s.exec("UPDATE notes SET body = 'новое' WHERE id = 5"));
    EXPECT_EQ(text("SELECT text FROM search WHERE ref_id = 5"), "Емкость новое");
    ok(s.exec("DELETE FROM notes WHERE id = 5"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM search"), 0);
}

TEST_F(Schema, DeletesCascadeOrDetach) {
    ok(s.exec("INSERT INTO task_lists (id, name) VALUES (1, 'L');"
              "INSERT INTO tasks (id, list_id, title, created_at) VALUES (1, 1, 'T', 'c');"
              "INSERT INTO task_steps (id, task_id, title, created_at) VALUES (1, 1, 's', 'c');"
              "INSERT INTO notes (id, list_id, task_id, body, origin, created_at, updated_at) VALUES (1, 1, 1, 'b', 'o', 'c', '');"
              "INSERT INTO task_templates (id, device_id, title, list_id, weekdays, starts_on, updated_at) VALUES (1, 'd', 't', 1, 1, 'd', 'u');"
              "INSERT INTO task_instances (id, device_id, template_id, date, task_id, updated_at) VALUES (1, 'd', 1, 'd', 1, 'u');"
              "INSERT INTO segments (id, kind, task_id, planned_secs, started_at, ended_at, outcome) VALUES (1, 'focus', 1, 1, 's', 'e', 'o');"
              "INSERT INTO guests (segment_id, code, seen_at) VALUES (1, 'fox', 't');"
              "INSERT INTO session_annotations (id, device_id, updated_at) VALUES (1, 'd', 'u');"
              "INSERT INTO activity_intervals (id, started_at, ended_at, is_idle, segment_id) VALUES (1, 's', 'e', 0, 1);"
              "INSERT INTO violations (id, ts, segment_id, kind, target, action_taken) VALUES (1, 't', 1, 'app', 'x', 'w');"
              "INSERT INTO habits (id, name, color, created_at) VALUES (1, 'h', 1, 'c');"
              "INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (1, 'd', 'done', 'm');"));
    ok(s.exec("DELETE FROM tasks"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM task_steps"), 0);
    EXPECT_EQ(count(s, "SELECT count(*) FROM search WHERE kind = 'task'"), 0);
    EXPECT_EQ(count(s, "SELECT count(*) FROM notes WHERE task_id IS NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM task_instances WHERE task_id IS NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM segments WHERE task_id IS NULL"), 1);
    ok(s.exec("DELETE FROM task_lists"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM notes WHERE list_id IS NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM task_templates WHERE list_id IS NULL"), 1);
    ok(s.exec("DELETE FROM segments; DELETE FROM habits"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM guests") + count(s, "SELECT count(*) FROM session_annotations"), 0);
    EXPECT_EQ(count(s, "SELECT count(*) FROM activity_intervals WHERE segment_id IS NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM violations WHERE segment_id IS NULL"), 1);
    EXPECT_EQ(count(s, "SELECT count(*) FROM habit_marks"), 0);
}

TEST_F(Schema, ConstraintsRefuseAndAccept) {
    struct Case {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"INSERT INTO task_templates (device_id, title, weekdays, starts_on, updated_at) VALUES ('d', 't', 0, 's', 'u')", false},
        {"INSERT INTO task_templates (device_id, title, weekdays, starts_on, updated_at) VALUES ('d', 't', 128, 's', 'u')", false},
        {"INSERT INTO task_templates (device_id, title, weekdays, starts_on, active, updated_at) VALUES ('d', 't', 127, 's', 2, 'u')", false},
        {"INSERT INTO task_templates (device_id, title, weekdays, starts_on, updated_at) VALUES ('d', 't', 127, 's', 'u')", true},
        {"INSERT INTO streak_state VALUES (2, 0, 0, 0, NULL)", false},
        {"INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES ('t', 1, 'task', 7), ('t', 1, 'task', 7)", false},
        {"INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES ('t', 1, 'focus', 7), ('t', 1, 'focus', 7)", true},
        {"INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES ('t', 1, 'quest:a', 19700101), ('t', 1, 'quest:a', 19700101)", false},
        {"INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES ('t', 1, 'quest:a', 19700100), ('t', 1, 'quest:a', 19700100)", true},
        {"INSERT INTO xp_events (ts, amount, reason, ref_id) VALUES ('t', 1, 'goal', NULL), ('t', 1, 'goal', NULL)", true},
        {"INSERT INTO segments (kind, planned_secs, started_at, ended_at, outcome, mode, group_id) VALUES "
         "('focus', 1, 's', 'e', 'o', 'open_ended', 'g'), ('focus', 1, 's', 'e', 'o', 'open_ended', 'g')", false},
        {"INSERT INTO segments (kind, planned_secs, started_at, ended_at, outcome, group_id) VALUES "
         "('focus', 1, 's', 'e', 'o', 'g'), ('focus', 1, 's', 'e', 'o', 'g')", true},
        {"INSERT INTO tasks (id, title, created_at, position) VALUES (9, 't', 'c', 'first')", false},
    };
    for (const auto& c : cases) {
        auto sp = ok(Savepoint::begin(s));
        auto r = s.exec(c.sql);
        EXPECT_EQ(r.has_value(), c.accepted) << c.sql;
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("ошибка базы данных: ")) << r.error().text();
        }
    }
}

TEST_F(Schema, NothingIsQueuedWhileSyncIsOff) {
    add_task(1);
    ok(s.exec("UPDATE tasks SET title = 'x'; DELETE FROM tasks"));
    ok(set_setting(s, "daily_goal", "5"));
    ok(s.exec("INSERT INTO xp_events (id, ts, amount, reason, device_id) VALUES (1, 't', 1, 'x', '" + device + "')"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_outbox") + count(s, "SELECT count(*) FROM sync_change_bases"), 0);
}

TEST_F(Schema, OwnRowsOnlyAreQueuedForDeviceTables) {
    sync_on();
    ok(s.exec("INSERT INTO xp_events (id, ts, amount, reason, device_id) VALUES (1, 't', 1, 'x', 'phone');"
              "INSERT INTO xp_events (id, ts, amount, reason, device_id) VALUES (2, 't', 1, 'x', '" + device + "')"));
    EXPECT_EQ(outbox(), (std::vector<Queued>{{"xp_events", device, "{\"id\":2}", 0}}));
}

TEST_F(Schema, DeletingATaskQueuesItAndItsSteps) {
    add_task(1, ", device_id, updated_at", ", 'me', '2999-01-01T00:00:00Z'");
    ok(s.exec("INSERT INTO task_steps (id, task_id, title, created_at) VALUES (2, 1, 's', 'c')"));
    sync_on();
    ok(s.exec("DELETE FROM tasks WHERE id = 1"));
    auto q = outbox();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], (Queued{"task_steps", device, "{\"id\":2}", 1}));
    EXPECT_EQ(q[1], (Queued{"tasks", "me", "{\"id\":1}", 1}));
    EXPECT_EQ(text("SELECT stamp FROM sync_outbox WHERE table_name = 'tasks'"), "2999-01-01T00:00:00Z");
}

TEST_F(Schema, ChangingAKeyQueuesTheOldKeyAsDeleted) {
    ok(s.exec("INSERT INTO day_bets (date, staked, goal, placed_at) VALUES ('2024-01-01', 5, 4, 'p')"));
    sync_on();
    ok(s.exec("UPDATE day_bets SET date = '2024-01-02'"));
    auto q = outbox();
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0], (Queued{"day_bets", device, "{\"date\":\"2024-01-01\"}", 1}));
    EXPECT_EQ(q[1], (Queued{"day_bets", device, "{\"date\":\"2024-01-02\"}", 0}));
    // An update then restamped by its trigger is queued twice; sync reads the rows in order.
    ok(s.exec("DELETE FROM sync_outbox"));
    add_task(1);
    ok(s.exec("DELETE FROM sync_outbox; UPDATE tasks SET title = 'x'"));
    EXPECT_EQ(outbox(), (std::vector<Queued>{{"tasks", device, "{\"id\":1}", 0}, {"tasks", device, "{\"id\":1}", 0}}));
}

TEST_F(Schema, DeviceLocalSettingsAreNeverQueued) {
    sync_on();
    ok(s.exec("DELETE FROM sync_outbox"));
    for (auto key : kLocalOnlySettingKeys) {
        if (key == "sync_on" || key == "device_id") continue;
        ok(set_setting(s, key, "v"));
        ok(set_setting(s, key, "w"));
        ok(s.execute("DELETE FROM settings WHERE key = ?1", key));
    }
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_outbox"), 0);
    ok(set_setting(s, "daily_goal", "5"));
    auto q = outbox();
    ASSERT_FALSE(q.empty());
    for (const auto& row : q) EXPECT_EQ(std::get<2>(row), "{\"key\":\"daily_goal\"}");
}

TEST_F(Schema, CorrectingAnotherDevicesSegmentIsQueuedAtTheCorrection) {
    ok(s.exec("INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome, device_id) "
              "VALUES (1, 'focus', 1, 's', 'e', 'o', 'phone')"));
    sync_on();
    ok(s.exec("UPDATE segments SET revision_at = '2024-05-05T10:00:00Z', worked_secs = 60 WHERE id = 1"));
    EXPECT_EQ(outbox(), (std::vector<Queued>{{"segments", "phone", "{\"id\":1}", 0}}));
    EXPECT_EQ(text("SELECT stamp FROM sync_outbox"), "2024-05-05T10:00:00Z");
    // Clearing the correction is no correction, and must not fail for want of a stamp.
    ok(s.exec("UPDATE segments SET revision_at = NULL WHERE id = 1"));
    EXPECT_EQ(count(s, "SELECT count(*) FROM sync_outbox"), 1);
}

TEST_F(Schema, TriggersAreCreatedInTheirHistoricalOrder) {
    // SQLite runs the newest trigger first, so this order is behaviour, not layout.
    auto order = [&](const std::string& table) {
        std::vector<std::string> names;
        for (auto& [n] : ok(s.query_rows<std::string>(
                 "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = '" + table +
                 "' AND name NOT LIKE '%_revision_%' ORDER BY rowid")))
            names.push_back(n);
        return names;
    };
    EXPECT_EQ(order("tasks"), (std::vector<std::string>{"tasks_search_ai", "tasks_search_au", "tasks_search_ad",
                                                        "tasks_sync_ai", "tasks_sync_au", "tasks_outbox_ai",
                                                        "tasks_outbox_au", "tasks_outbox_ad"}));
    EXPECT_EQ(order("notes"), (std::vector<std::string>{"notes_search_ad", "notes_search_ai", "notes_search_au",
                                                        "notes_sync_ai", "notes_sync_au", "notes_outbox_ai",
                                                        "notes_outbox_au", "notes_outbox_ad"}));
    EXPECT_EQ(order("settings"), (std::vector<std::string>{"settings_sync_ai", "settings_sync_au", "settings_outbox_ai",
                                                           "settings_outbox_au", "settings_outbox_ad"}));
    EXPECT_EQ(order("segments"), (std::vector<std::string>{"segments_outbox_ai", "segments_outbox_au",
                                                           "segments_outbox_ad", "segments_correction_outbox"}));
}
