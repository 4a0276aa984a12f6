// The local side of sync on real profiles: the builders agree with the triggers, push batches,
// revision bases, the switch and adoption.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "storage/habits_repo.hpp"
#include "storage/ids.hpp"
#include "storage/lists_repo.hpp"
#include "storage/notes_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sql_text.hpp"
#include "storage/sync_repo.hpp"
#include "storage/tasks_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

const auto kNow = at("2024-03-01T10:00:00Z");

struct SyncLocal : RepoTest {
    void sync_on() {
        ok(set_setting(store, "sync_on", "1"));
        ok(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
    }
    int64_t task(std::string_view title = "t") {
        return ok(insert_task(store, title, std::nullopt, std::nullopt, "mid", std::nullopt, kNow));
    }
    std::string text(const std::string& sql) { return ok(store.query_value<std::string>(sql)).value_or("<none>"); }
    void queue(std::string_view table, std::string_view dev, std::string_view key, int deleted,
               std::string_view stamp = "2024-03-01T10:00:00Z") {
        ok(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES (?1, ?2, ?3, ?4, ?5)",
                         table, dev, key, deleted, stamp));
    }
    std::vector<std::string> tables_of(const PushBatch& b) {
        std::vector<std::string> out;
        for (const auto& r : b.records) out.push_back(r.table_name);
        return out;
    }
    std::vector<std::string> outbox() {
        std::vector<std::string> out;
        for (auto& [t, k, d] : ok(store.query_rows<std::string, std::string, int64_t>(
                 "SELECT table_name, key, deleted FROM sync_outbox ORDER BY seq")))
            out.push_back(t + " " + k + (d ? " del" : ""));
        return out;
    }
};

// One row in any synchronised table, its NOT NULL columns filled by declared type.
void insert_generic(Store& s, const SyncTable& t, const std::string& device) {
    auto cols = ok(s.query_rows<std::string, std::string, int64_t, std::optional<std::string>, int64_t>(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", t.name));
    std::string names, values;
    for (auto& [name, type, notnull, dflt, pk] : cols) {
        const bool key = std::find(t.key_columns.begin(), t.key_columns.end(), name) != t.key_columns.end();
        std::string v;
        if (name == "device_id") v = "'" + device + "'";
        else if (t.name == "settings" && name == "key") v = "'focus_secs'";
        else if (key && type == "INTEGER") v = "7";
        else if (key) v = "'2024-03-01'";
        else if (!notnull || dflt) continue;
        else if (type == "INTEGER") v = "1";
        else if (type == "REAL") v = "1.5";
        else v = "'2024-03-01T10:00:00Z'";
        names += (names.empty() ? "" : ", ") + quote_identifier(name);
        values += (values.empty() ? "" : ", ") + v;
    }
    ok(s.exec(fmt::format("INSERT INTO {} ({}) VALUES ({})", t.name, names, values)));
}

}  // namespace

TEST(SyncRegistry, FingerprintsAndRanks) {
    const std::vector<std::string> abc{"abc"}, focus{"focus_secs"}, mark{"5", "2024-03-01"}, none{};
    EXPECT_EQ(static_cast<uint64_t>(outbox_key_fingerprint("settings", abc, "x", 9).second), 0xe71fa2190541574bULL);
    EXPECT_EQ(outbox_key_fingerprint("settings", focus, "x", 9),
              (std::pair<std::string, int64_t>{"", static_cast<int64_t>(0x5af6a87725b1f22eULL)}));
    EXPECT_EQ(outbox_key_fingerprint("habit_marks", mark, "x", 9).second, -2062645316310288365);
    EXPECT_EQ(static_cast<uint64_t>(outbox_key_fingerprint("day_bets", none, "x", 9).second), 0xcbf29ce484222325ULL);
    EXPECT_EQ(outbox_key_fingerprint("tasks", focus, "D", 12), (std::pair<std::string, int64_t>{"D", 12}));
    EXPECT_LT(sync_table_rank("tasks"), sync_table_rank("notes"));
    EXPECT_EQ(sync_table_rank("Tasks"), 19u);
    EXPECT_FALSE(is_keyed_by_id("guests"));
    EXPECT_TRUE(is_keyed_by_id("segments"));
    EXPECT_TRUE(is_device_owned("guests"));
    EXPECT_FALSE(is_device_owned("session_annotations"));
}

TEST(SyncBuilders, ExactTexts) {
    const SyncTable* marks = find_sync_table("habit_marks");
    EXPECT_EQ(key_match_clause(marks->key_columns, "$.__deleted.key"),
              "\"habit_id\" = json_extract(?1, '$.__deleted.key.habit_id') AND \"date\" = json_extract(?1, '$.__deleted.key.date')");
    EXPECT_EQ(old_key_object_sql(marks->key_columns), "json_object('habit_id', OLD.\"habit_id\", 'date', OLD.\"date\")");
    const std::vector<std::string> id{"id"};
    EXPECT_EQ(payload_expression(id, "", ", "), "json_object('id', \"id\")");
    const std::string clause = local_only_settings_clause();
    EXPECT_TRUE(clause.starts_with("key NOT IN ('device_id', 'api_url', 'sync_on', ")) << clause;
    EXPECT_TRUE(clause.ends_with("'xp_v2_backfill')")) << clause;
    EXPECT_EQ(std::count(clause.begin(), clause.end(), '\''), 66);
    const std::vector<std::string> cols{"previous_versions", "ended_at"};
    EXPECT_TRUE(update_set_sql("segments", cols)[0].starts_with("previous_versions = (SELECT json_group_array"));
    EXPECT_EQ(update_set_sql("segments", cols)[1], "\"ended_at\" = excluded.\"ended_at\"");
    EXPECT_EQ(update_set_sql("tasks", cols)[0], "\"previous_versions\" = excluded.\"previous_versions\"");
    EXPECT_EQ(changed_test_sql("tasks", id)[0], "excluded.\"id\" IS NOT tasks.\"id\"");
    EXPECT_EQ(join(std::vector<std::string>{}, ", "), "");
}

// Per table: the key from the live row, from its payload, from its deletion payload and from the
// queue the triggers wrote are one text.
TEST_F(SyncLocal, KeyTextsAgreeAcrossEveryForm) {
    ok(store.exec("PRAGMA foreign_keys = OFF"));
    sync_on();
    for (const SyncTable& t : sync_tables()) {
        SCOPED_TRACE(std::string(t.name));
        const std::string wipe = t.name == "settings" ? "DELETE FROM settings WHERE key = 'focus_secs'"
                                                      : fmt::format("DELETE FROM {}", t.name);
        ok(store.exec(wipe));
        ok(store.exec("DELETE FROM sync_outbox"));
        insert_generic(store, t, device);
        const std::string live = text(fmt::format("SELECT {} FROM {}{}", key_expression(t.key_columns, ""), t.name,
                                                  t.name == "settings" ? " WHERE key = 'focus_secs'" : ""));
        EXPECT_EQ(text(fmt::format("SELECT key FROM sync_outbox WHERE table_name = '{}' ORDER BY seq DESC LIMIT 1", t.name)), live);
        auto row = ok(read_row_record(store, t.name, live));
        ASSERT_TRUE(row);
        EXPECT_EQ(ok(payload_key_text(store, t.name, row->record.payload, "$")), live);
        EXPECT_FALSE(ok(payload_is_deletion(store, row->record.payload)));
        EXPECT_EQ(row->owner_device_id, device);

        ok(store.exec(wipe));
        EXPECT_EQ(text(fmt::format("SELECT key FROM sync_outbox WHERE table_name = '{}' ORDER BY seq DESC LIMIT 1", t.name)), live);
        auto batch = ok(load_push_batch(store, 500));
        ASSERT_EQ(batch.records.size(), 1u);
        const Record& del = batch.records[0];
        EXPECT_TRUE(ok(payload_is_deletion(store, del.payload)));
        EXPECT_EQ(ok(payload_key_text(store, t.name, del.payload, "$.__deleted.key")), live);
        EXPECT_EQ(std::pair(del.device_id, del.local_id), std::pair(row->record.device_id, row->record.local_id));
    }
}

TEST_F(SyncLocal, RowRecordsCarryTheRegistryExpressions) {
    const int64_t id = task();
    auto r = ok(read_row_record(store, "tasks", fmt::format("{{\"id\":{}}}", id)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->record.local_id, id);
    EXPECT_EQ(r->record.device_id, device);
    EXPECT_FALSE(r->record.disposable);
    EXPECT_EQ(r->record.updated_at, text(fmt::format("SELECT updated_at FROM tasks WHERE id = {}", id)));
    EXPECT_EQ(ok(payload_key_text(store, "tasks", r->record.payload, "$")), fmt::format("{{\"id\":{}}}", id));
    ok(delete_task(store, id));
    EXPECT_FALSE(ok(read_row_record(store, "tasks", fmt::format("{{\"id\":{}}}", id))));

    ok(set_setting(store, "focus_secs", "1500"));
    auto s = ok(read_row_record(store, "settings", "{\"key\":\"focus_secs\"}"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->record.device_id, "");
    EXPECT_EQ(static_cast<uint64_t>(s->record.local_id), 0x5af6a87725b1f22eULL);
    EXPECT_EQ(s->owner_device_id, device);

    // Segment change time, and the disposable rule at 299 / 300 seconds.
    ok(store.exec(fmt::format(
        "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome) VALUES "
        "(1, '{0}', 'focus', 1500, '2024-03-01T09:00:00Z', '2024-03-01T09:25:00Z', 'completed');"
        "INSERT INTO activity_intervals (id, device_id, segment_id, started_at, ended_at, is_idle) VALUES "
        "(1, '{0}', 1, '2024-03-01T09:00:00Z', '2024-03-01T09:04:59Z', 0),"
        "(2, '{0}', 1, '2024-03-01T09:00:00Z', '2024-03-01T09:05:00Z', 0),"
        "(3, '{0}', NULL, '2024-03-01T09:00:00Z', '2024-03-01T09:10:00Z', 0),"
        "(4, '{0}', 1, '2024-03-01T09:00:00Z', '2024-03-01T09:10:00Z', 1)",
        device)));
    const std::pair<int, bool> intervals[] = {{1, true}, {2, false}, {3, true}, {4, true}};
    for (auto [iid, disposable] : intervals)
        EXPECT_EQ(ok(read_row_record(store, "activity_intervals", fmt::format("{{\"id\":{}}}", iid)))->record.disposable, disposable)
            << iid;
    EXPECT_EQ(ok(read_row_record(store, "segments", "{\"id\":1}"))->record.updated_at, "2024-03-01T09:25:00Z");
    ok(store.exec("UPDATE segments SET revision_at = '2024-03-02T00:00:00Z' WHERE id = 1"));
    EXPECT_EQ(ok(read_row_record(store, "segments", "{\"id\":1}"))->record.updated_at, "2024-03-02T00:00:00Z");
}

TEST_F(SyncLocal, DeletionTestAndOutboxState) {
    EXPECT_TRUE(ok(payload_is_deletion(store, R"({"__deleted":{"key":{"id":3},"at":"2024-03-01T10:00:00Z"}})")));
    EXPECT_FALSE(ok(payload_is_deletion(store, R"({"__deleted":1})")));
    EXPECT_FALSE(ok(payload_is_deletion(store, R"({"__deleted":true})")));
    EXPECT_FALSE(ok(payload_is_deletion(store, R"({"id":3})")));
    EXPECT_FALSE(payload_is_deletion(store, "not json"));
    EXPECT_EQ(ok(payload_key_text(store, "habit_marks", R"({"habit_id":5,"date":"2024-03-01","state":"done"})", "$")),
              R"({"habit_id":5,"date":"2024-03-01"})");
    EXPECT_EQ(ok(payload_key_text(store, "habit_marks", R"({"__deleted":{"key":{"habit_id":5,"date":"2024-03-01"}}})",
                                  "$.__deleted.key")),
              R"({"habit_id":5,"date":"2024-03-01"})");
    queue("tasks", device, "{\"id\":1}", 0, "a");
    queue("tasks", device, "{\"id\":1}", 1, "b");
    StatementCache cache(store);
    const int64_t first = count_rows("SELECT min(seq) FROM sync_outbox");
    EXPECT_FALSE(ok(outbox_state_at(cache, "tasks", "{\"id\":1}", first - 1)));
    auto later = ok(outbox_state_at(cache, "tasks", "{\"id\":1}", first + 1));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->deleted);
    EXPECT_EQ(later->stamp, "b");
}

// ---- push batch ----

TEST_F(SyncLocal, PushBatchFoldsOrdersAndSkips) {
    EXPECT_EQ(ok(load_push_batch(store, 500)).rows_read, 0u);
    sync_on();
    const int64_t note = ok(insert_note(store, "n", "body", std::nullopt, "quick", false, std::nullopt, kNow));
    const int64_t t = task();
    ok(set_task_title(store, t, "t2"));
    ok(set_task_title(store, t, "t3"));
    ok(set_setting(store, "language", "en"));
    ok(set_setting(store, "api_url", "https://x.invalid"));
    queue("rules", device, "{\"id\":1}", 0);                  // not synchronised
    queue("settings", device, "{\"other\":1}", 0);            // a settings key without a name
    queue("tasks", device, "{\"id\":424242}", 0);             // a row gone without a queued deletion
    const int64_t habit = ok(insert_habit(store, "h", 1, kNow));
    ok(set_habit_mark(store, habit, "2024-03-01", HabitMarkState::Done, kNow));
    ok(set_habit_mark(store, habit, "2024-03-01", std::nullopt, kNow));
    ok(set_habit_mark(store, habit, "2024-03-01", HabitMarkState::Fail, kNow));
    // Rows of another device: a violation never leaves, a segment only with a revision time.
    ok(store.exec("INSERT INTO violations (id, device_id, ts, kind, target, action_taken) VALUES (5, 'other', 'x', 'app', 'a', 'x');"
                  "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome) VALUES "
                  "(5, 'other', 'focus', 1, 'a', 'b', 'completed'), (6, 'other', 'focus', 1, 'a', 'b', 'completed');"
                  "UPDATE segments SET revision_at = '2024-03-03T00:00:00Z' WHERE id = 6"));
    for (auto [table, key] : {std::pair{"violations", "{\"id\":5}"}, {"segments", "{\"id\":5}"}, {"segments", "{\"id\":6}"}})
        queue(table, "other", key, 0);

    const int64_t queued = count_rows("SELECT count(*) FROM sync_outbox");
    auto batch = ok(load_push_batch(store, 500));
    EXPECT_EQ(batch.rows_read, queued);
    EXPECT_EQ(batch.last_seq, count_rows("SELECT max(seq) FROM sync_outbox"));
    EXPECT_EQ(tables_of(batch), (std::vector<std::string>{"tasks", "notes", "habits", "habit_marks", "segments"}));
    EXPECT_EQ(batch.records[0].local_id, t);
    EXPECT_NE(batch.records[0].payload.find("\"title\":\"t3\""), std::string::npos);
    EXPECT_EQ(batch.records[1].local_id, note);
    EXPECT_NE(batch.records[3].payload.find("\"fail\""), std::string::npos);  // set again: the row, not a deletion
    EXPECT_EQ(batch.records[4].local_id, 6);
    EXPECT_EQ(ok(pending_outbox_count(store)), queued);

    // A smaller limit reads fewer rows, skipped ones counted.
    auto two = ok(load_push_batch(store, 2));
    EXPECT_EQ(two.rows_read, 2u);
}

TEST_F(SyncLocal, DeletionRecordsCarryTheirIdentity) {
    sync_on();
    const int64_t t = task();
    ok(delete_task(store, t));
    queue("settings", device, "{\"key\":\"focus_secs\"}", 1, "2024-03-01T10:00:00Z");
    queue("habit_marks", device, R"({"habit_id":5,"date":"2024-03-01"})", 1);
    queue("tasks", "D", "{\"id\":12}", 1, "2024-03-01T10:05:00Z");
    auto batch = ok(load_push_batch(store, 500));
    ASSERT_EQ(batch.records.size(), 4u);
    struct Want {
        std::string table, device;
        int64_t local_id;
    };
    const Want want[] = {{"tasks", device, t},
                         {"tasks", "D", 12},
                         {"habit_marks", "", -2062645316310288365},
                         {"settings", "", static_cast<int64_t>(0x5af6a87725b1f22eULL)}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch.records[i].table_name, want[i].table);
        EXPECT_EQ(batch.records[i].device_id, want[i].device);
        EXPECT_EQ(batch.records[i].local_id, want[i].local_id);
        EXPECT_FALSE(batch.records[i].disposable);
    }
    EXPECT_EQ(batch.records[1].payload, R"({"__deleted":{"key":{"id":12},"at":"2024-03-01T10:05:00Z"}})");
    EXPECT_EQ(batch.records[1].updated_at, "2024-03-01T10:05:00Z");
}

TEST_F(SyncLocal, DatabaseErrorFailsTheWholeBatch) {
    sync_on();
    task();
    queue("settings", device, "not json", 0);
    const int64_t before = count_rows("SELECT count(*) FROM sync_outbox");
    EXPECT_FALSE(load_push_batch(store, 500));
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_outbox"), before);
}

TEST(SyncPushOrder, ByRankThenSeq) {
    std::vector<OutboxRow> rows{{5, "tasks", "", "", false, ""},  {9, "task_lists", "", "", false, ""},
                                {12, "notes", "", "", false, ""}, {7, "notes", "", "", false, ""},
                                {1, "Notes", "", "", false, ""},  {3, "day_bets", "", "", false, ""},
                                {4, "habit_marks", "", "", false, ""}, {8, "habits", "", "", false, ""}};
    sort_outbox_records(rows);
    std::vector<int64_t> seqs;
    for (const auto& r : rows) seqs.push_back(r.seq);
    EXPECT_EQ(seqs, (std::vector<int64_t>{9, 5, 7, 12, 8, 4, 3, 1}));
}

TEST_F(SyncLocal, PushRecordsTakeTheirBasesAndMutationIds) {
    sync_on();
    const int64_t fresh = task("fresh");  // made here: change base with a NULL payload
    ok(set_task_title(store, fresh, "a"));
    ok(set_task_title(store, fresh, "b"));
    const int64_t pulled = task("pulled");
    const int64_t plain = task("plain");
    const int64_t only_base = task("base");
    const auto key = [](int64_t id) { return fmt::format("{{\"id\":{}}}", id); };
    ok(store.exec("DELETE FROM sync_change_bases"));
    ok(store.execute("INSERT INTO sync_change_bases VALUES ('tasks', ?1, 0, NULL)", key(fresh)));
    ok(store.execute("INSERT INTO sync_bases VALUES ('tasks', ?1, 30, 'newer')", key(fresh)));
    ok(store.execute("INSERT INTO sync_change_bases VALUES ('tasks', ?1, 12, 'rev12')", key(pulled)));
    ok(store.execute("INSERT INTO sync_bases VALUES ('tasks', ?1, 13, 'rev13')", key(pulled)));
    ok(store.execute("INSERT INTO sync_bases VALUES ('tasks', ?1, 4, 'rev4')", key(only_base)));
    auto batch = ok(load_push_batch(store, 500));
    ASSERT_EQ(batch.records.size(), 4u);
    // A later change above the batch's bound does not move a mutation id.
    queue("tasks", device, key(plain), 0);
    auto push = ok(build_push_records(store, batch.records, batch.last_seq));
    ASSERT_EQ(push.size(), 4u);
    std::map<int64_t, PushRecord> by_id;
    for (auto& p : push) by_id[p.record.local_id] = p;
    EXPECT_EQ(by_id[fresh].base_revision, 0);
    EXPECT_EQ(by_id[fresh].base_payload, std::nullopt);
    EXPECT_EQ(by_id[pulled].base_revision, 12);
    EXPECT_EQ(by_id[pulled].base_payload, "rev12");
    EXPECT_EQ(by_id[plain].base_revision, 0);
    EXPECT_EQ(by_id[plain].base_payload, std::nullopt);
    EXPECT_EQ(by_id[only_base].base_revision, 4);
    EXPECT_EQ(by_id[only_base].base_payload, "rev4");
    const int64_t plain_seq = count_rows(fmt::format(
        "SELECT max(seq) FROM sync_outbox WHERE key = '{}' AND seq <= {}", key(plain), batch.last_seq));
    EXPECT_EQ(by_id[plain].mutation_id, fmt::format("{}:tasks:{}", device, plain_seq));
    EXPECT_EQ(ok(build_push_records(store, batch.records, batch.last_seq)), push);  // same queue, same ids
    EXPECT_EQ(ok(build_push_records(store, batch.records, 0))[0].mutation_id, fmt::format("{}:tasks:0", device));

    // A deletion finds the base its delete trigger stored under the deleted key.
    ok(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases; DELETE FROM sync_bases"));
    ok(store.execute("INSERT INTO sync_bases VALUES ('tasks', ?1, 8, 'rev8')", key(plain)));
    ok(delete_task(store, plain));
    auto del = ok(load_push_batch(store, 500));
    auto pushed = ok(build_push_records(store, del.records, del.last_seq));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].base_revision, 8);
    EXPECT_NE(pushed[0].base_payload.value_or("").find("\"title\":\"plain\""), std::string::npos);
    EXPECT_TRUE(ok(build_push_records(store, std::vector<Record>{}, 0)).empty());
}

// ---- sync on and off ----

TEST_F(SyncLocal, SyncIsOnOnlyForOne) {
    EXPECT_FALSE(ok(sync_is_on(store)));
    for (auto [value, on] : {std::pair{"0", false}, {"true", false}, {"1 ", false}, {"1", true}}) {
        ok(set_setting(store, "sync_on", value));
        EXPECT_EQ(ok(sync_is_on(store)), on) << value;
    }
}

TEST_F(SyncLocal, EnableQueuesTheProfileAndDisableDropsTheQueue) {
    const int64_t a = task("a"), b = task("b"), c = task("c");
    ok(set_setting(store, "focus_secs", "1500"));
    ok(set_setting(store, "language", "en"));
    ok(set_setting(store, "sync_pull_cursor", "cur"));
    ok(set_setting(store, "sync_api", "https://x.invalid"));
    ok(store.exec("INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome) VALUES "
                  "(5, 'other', 'focus', 1, 'a', 'b', 'completed'), (6, 'other', 'focus', 1, 'a', 'b', 'completed');"
                  "UPDATE segments SET revision_at = 'r' WHERE id = 6;"
                  "INSERT INTO activity_intervals (id, device_id, started_at, ended_at, is_idle) VALUES (1, 'other', 'a', 'b', 0);"
                  "INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', 'x', '{\"id\":99}', 1, 's');"
                  "INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', 'x', '{\"id\":98}', 0, 's');"
                  "INSERT INTO sync_parked VALUES ('tasks', '{\"id\":1}', 'x', '{}', 'task_lists', 1, 'p');"
                  "INSERT INTO sync_bases VALUES ('tasks', '{\"id\":1}', 3, '{}');"
                  "INSERT INTO sync_rejected (table_name, device_id, local_id, updated_at, payload, error) VALUES ('x', 'd', 1, 'u', 'p', 'e')"));
    ok(enable_sync(store));
    EXPECT_TRUE(ok(sync_is_on(store)));
    EXPECT_EQ(*ok(get_setting(store, "sync_pull_cursor")), "");
    const auto key = [](int64_t id) { return fmt::format("{{\"id\":{}}}", id); };
    const std::vector<std::string> want{"notes {\"id\":99} del", "tasks " + key(a), "tasks " + key(b), "tasks " + key(c),
                                        "settings {\"key\":\"focus_secs\"}", "segments {\"id\":6}"};
    // Read back as any other program sees the file.
    std::string cli;
    {
        FILE* p = popen(fmt::format("sqlite3 '{}' \"SELECT table_name || ' ' || key || CASE deleted WHEN 1 THEN ' del' ELSE '' END "
                                    "FROM sync_outbox WHERE table_name <> 'settings' OR key NOT LIKE '%sync_%' ORDER BY seq\"",
                                    dir.file("profile.db").string())
                            .c_str(),
                        "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        while (fgets(buf, sizeof buf, p)) cli += buf;
        pclose(p);
    }
    std::string expected;
    for (const auto& w : want) expected += w + "\n";
    EXPECT_EQ(cli, expected);
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_parked"), 0);
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_outbox WHERE key LIKE '%language%'"), 0);

    ok(set_setting(store, "sync_pull_cursor", "later"));
    ok(store.exec("INSERT INTO sync_parked VALUES ('tasks', '{\"id\":1}', 'x', '{}', 'task_lists', 1, 'p')"));
    ok(disable_sync(store));
    EXPECT_EQ(*ok(get_setting(store, "sync_on")), "0");
    EXPECT_EQ(outbox(), (std::vector<std::string>{"notes {\"id\":99} del"}));
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_parked"), 0);
    EXPECT_EQ(*ok(get_setting(store, "sync_pull_cursor")), "later");
    EXPECT_EQ(*ok(get_setting(store, "sync_api")), "https://x.invalid");
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_bases"), 1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_rejected"), 1);
}

TEST_F(SyncLocal, AFailingStatementRollsTheSwitchBack) {
    task();
    ok(set_setting(store, "sync_pull_cursor", "cur"));
    ok(store.exec("INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', 'x', '{\"id\":98}', 0, 's');"
                  "CREATE TEMP TRIGGER fail_notes BEFORE INSERT ON sync_outbox WHEN NEW.table_name = 'habits' "
                  "BEGIN SELECT RAISE(ABORT, 'injected'); END;"
                  "INSERT INTO habits (id, device_id, name, color, created_at, updated_at) VALUES (1, 'd', 'h', 1, 'a', 'b')"));
    EXPECT_FALSE(enable_sync(store));
    EXPECT_FALSE(ok(sync_is_on(store)));
    EXPECT_EQ(*ok(get_setting(store, "sync_pull_cursor")), "cur");
    EXPECT_EQ(outbox(), (std::vector<std::string>{"notes {\"id\":98}"}));
    EXPECT_FALSE(store.in_transaction());
}

// ---- adoption ----

struct SyncAdopt : SyncLocal {
    int64_t start = band_start(device);
};

TEST_F(SyncAdopt, NothingForAnUnsetDevice) {
    ok(store.exec("INSERT INTO task_lists (id, device_id, name, color, created_at, updated_at) VALUES (1, '', 'l', 'c', 'a', 'b')"));
    for (std::string_view dev : {"", "0000000000000000", "0"}) EXPECT_EQ(ok(adopt_local_rows(store, dev)), 0u);
    EXPECT_EQ(text("SELECT device_id FROM task_lists"), "");
}

// Small ids of this device, rows without a device, and one row per reference rule.
void fill_old_rows(Store& s, const std::string& device) {
    ok(s.exec(fmt::format(
        "INSERT INTO task_lists (id, device_id, name, created_at, updated_at) VALUES (3, '', 'l', 'a', 'b');"
        "INSERT INTO tasks (id, device_id, title, list_id, created_at, updated_at) VALUES (1, '{0}', 'a', 3, 'x', 'u'),"
        " (2, '0000000000000000', 'b', NULL, 'x', 'u'), (5, '{0}', 'c', NULL, 'x', 'u'), (7, 'other', 'o', NULL, 'x', 'u');"
        "INSERT INTO task_steps (id, device_id, task_id, title, created_at, updated_at) VALUES (1, '{0}', 5, 's', 'x', 'u');"
        "INSERT INTO notes (id, device_id, body, list_id, task_id, origin, created_at, updated_at) VALUES (1, '{0}', 'b', 3, 2, 'quick', 'x', 'u');"
        "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, task_id) VALUES (4, '{0}', 'focus', 1, 'a', 'b', 'completed', 1);"
        "INSERT INTO session_annotations (id, device_id, body, updated_at) VALUES (4, '{0}', 'x', 'u');"
        "INSERT INTO guests (segment_id, device_id, code, seen_at) VALUES (4, '{0}', 'g', 's');"
        "INSERT INTO habits (id, device_id, name, color, created_at, updated_at) VALUES (2, '{0}', 'h', 1, 'a', 'b');"
        "INSERT INTO habit_marks (habit_id, date, state, marked_at, device_id, updated_at) VALUES (2, '2024-03-01', 'done', 'm', '{0}', 'u');"
        "INSERT INTO activity_intervals (id, device_id, started_at, ended_at, is_idle, segment_id) VALUES (2000000000000000, '{0}', 'a', 'b', 0, 4);"
        "INSERT INTO violations (id, device_id, ts, segment_id, kind, target, action_taken) VALUES (2000000000000000, '{0}', 't', 4, 'app', 'a', 'x');"
        "INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (1, '{0}', 't', 5, 'task', 5), (2, 'other', 't', 5, 'focus', 4),"
        " (3, '{0}', 't', 5, 'habit:x', 2), (4, '{0}', 't', 5, 'focus', 4);"
        "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (1, '{0}', 't', 1, 'focus_clean', 4);"
        "INSERT INTO task_templates (id, device_id, title, list_id, weekdays, starts_on, updated_at) VALUES (1, '{0}', 't', 3, 1, 's', 'u');"
        "INSERT INTO task_instances (id, device_id, template_id, date, task_id, updated_at) VALUES (1, '{0}', 1, 'd', 5, 'u');"
        "INSERT INTO settings (key, value) VALUES ('machine_state', '{{\"sticky_task\":5,\"current\":{{\"task_id\":1}}}}'),"
        " ('workspace_view_a', '{{\"id\":\"a\",\"filters\":{{\"list_id\":3}}}}');",
        device)));
}

TEST_F(SyncAdopt, MovesSmallIdsIntoTheBandWithEveryReference) {
    fill_old_rows(store, device);
    ok(set_setting(store, "sync_on", "1"));
    ok(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
    // 1 list, 3 tasks (one from the all-zero device), 1 note, 1 habit, 1 segment, 3 awards, 1 token row.
    EXPECT_EQ(ok(adopt_local_rows(store, device)), 11u);
    const int64_t n = start + 1;
    const auto v = [&](const std::string& sql) { return count_rows(sql); };
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM tasks ORDER BY id)"),
              fmt::format("7,{},{},{}", n, n + 1, n + 2));
    EXPECT_EQ(v("SELECT count(*) FROM tasks WHERE device_id = '0000000000000000' OR device_id = ''"), 0);
    EXPECT_EQ(v("SELECT id FROM task_lists"), n);
    EXPECT_EQ(v(fmt::format("SELECT list_id FROM tasks WHERE id = {}", n)), n);
    EXPECT_EQ(v("SELECT task_id FROM task_steps"), n + 2);
    EXPECT_EQ(v("SELECT id FROM notes"), n);
    EXPECT_EQ(v("SELECT list_id FROM notes"), n);
    EXPECT_EQ(v("SELECT task_id FROM notes"), n + 1);
    EXPECT_EQ(v("SELECT id FROM segments"), n);
    EXPECT_EQ(v("SELECT task_id FROM segments"), n);
    EXPECT_EQ(v("SELECT id FROM session_annotations"), n);
    EXPECT_EQ(v("SELECT segment_id FROM guests"), n);
    EXPECT_EQ(v("SELECT segment_id FROM activity_intervals"), n);
    EXPECT_EQ(v("SELECT segment_id FROM violations"), n);
    EXPECT_EQ(v("SELECT habit_id FROM habit_marks"), n);
    EXPECT_EQ(text("SELECT group_concat(ref_id) FROM (SELECT ref_id FROM xp_events ORDER BY device_id, reason)"),
              fmt::format("{},{},{},4", n, n, n + 2));  // focus, habit:x, task of this device; the other device's keeps 4
    EXPECT_EQ(v("SELECT ref_id FROM token_ledger"), n);
    EXPECT_EQ(v("SELECT list_id FROM task_templates"), n);
    EXPECT_EQ(v("SELECT task_id FROM task_instances"), n + 2);
    EXPECT_EQ(text("SELECT json_extract(value, '$.sticky_task') || ' ' || json_extract(value, '$.current.task_id') FROM settings WHERE key = 'machine_state'"),
              fmt::format("{} {}", n + 2, n));
    EXPECT_EQ(v("SELECT json_extract(value, '$.filters.list_id') FROM settings WHERE key = 'workspace_view_a'"), n);
    EXPECT_EQ(text("SELECT group_concat(kind || ref_id) FROM (SELECT kind, ref_id FROM search ORDER BY kind, ref_id)"),
              fmt::format("note{},task7,task{},task{},task{}", n, n, n + 1, n + 2));
    // Each search row moved to its record's new place, so an edit or a deletion later finds it.
    EXPECT_EQ(v("SELECT count(*) FROM search WHERE rowid <> 2 * ref_id + (kind = 'note')"), 0);
    EXPECT_EQ(v("SELECT count(*) FROM sync_quiet"), 0);
    EXPECT_EQ(v("SELECT count(*) FROM sync_change_bases"), 0);  // the generated triggers stayed quiet
    // The workflow tables' rows are queued by adoption itself.
    const auto queue_now = outbox();
    for (const std::string& row : {std::string("task_templates {\"id\":1}"), std::string("task_instances {\"id\":1}"),
                                   std::string("session_annotations {\"id\":4} del"),
                                   fmt::format("session_annotations {{\"id\":{}}}", n), fmt::format("tasks {{\"id\":{}}}", n)})
        EXPECT_NE(std::find(queue_now.begin(), queue_now.end(), row), queue_now.end()) << row;

    // Nothing left to move: a second call changes nothing.
    const std::string dump = text("SELECT group_concat(id || device_id) FROM (SELECT id, device_id FROM tasks UNION ALL SELECT id, device_id FROM segments ORDER BY 1)");
    const int64_t queued = v("SELECT count(*) FROM sync_outbox");
    EXPECT_EQ(ok(adopt_local_rows(store, device)), 0u);
    EXPECT_EQ(text("SELECT group_concat(id || device_id) FROM (SELECT id, device_id FROM tasks UNION ALL SELECT id, device_id FROM segments ORDER BY 1)"), dump);
    EXPECT_EQ(v("SELECT count(*) FROM sync_outbox"), queued);

    // An adopted task edited and an adopted note deleted leave no stale search row behind.
    ok(store.exec(fmt::format("UPDATE tasks SET title = 'новое' WHERE id = {0}; DELETE FROM notes WHERE id = {0}", n)));
    EXPECT_EQ(text(fmt::format("SELECT group_concat(kind || ':' || text, '|') FROM search WHERE ref_id = {}", n)),
              "task:новое ");
}

TEST_F(SyncAdopt, AFailingStatementLeavesNoTrace) {
    fill_old_rows(store, device);
    ok(store.exec("CREATE TEMP TRIGGER fail_adopt BEFORE UPDATE OF id ON notes BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    auto r = adopt_local_rows(store, device);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("injected"), std::string::npos);
    EXPECT_EQ(count_rows("SELECT count(*) FROM sync_quiet"), 0);
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM tasks ORDER BY id)"), "1,2,5,7");
    EXPECT_EQ(count_rows("SELECT count(*) FROM task_lists WHERE device_id = ''"), 1);
    EXPECT_EQ(count_rows("SELECT list_id FROM tasks WHERE id = 1"), 3);
    EXPECT_FALSE(store.in_transaction());
}
