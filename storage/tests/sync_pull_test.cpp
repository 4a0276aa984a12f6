// The pulled side of sync on real profiles with the real triggers: who wins, the whole apply,
// merges, parking, rejected rows and the payload tests.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "storage/bets_repo.hpp"
#include "storage/detox_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/habits_repo.hpp"
#include "storage/lists_repo.hpp"
#include "storage/meditation_repo.hpp"
#include "storage/notes_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_pull.hpp"
#include "storage/sync_repo.hpp"
#include "storage/tasks_repo.hpp"
#include "storage/tests/repo_fixture.hpp"
#include "storage/violations_repo.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using nlohmann::json;

namespace {

const auto kNow = at("2024-03-01T10:00:00Z");

struct SyncPull : RepoTest {
    SyncPull() {
        ok(set_setting(store, "sync_on", "1"));
        ok(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
    }
    int64_t task(std::string_view title = "t") {
        return ok(insert_task(store, title, std::nullopt, std::nullopt, "mid", std::nullopt, kNow));
    }
    std::string text(const std::string& sql) { return ok(store.query_value<std::string>(sql)).value_or("<none>"); }
    int64_t n(const std::string& sql) { return count_rows(sql); }
    // The current row as the push would send it.
    json row(std::string_view table, const std::string& key) {
        auto r = ok(read_row_record(store, table, key));
        return r ? json::parse(r->record.payload) : json(nullptr);
    }
    std::string key(int64_t id) { return fmt::format("{{\"id\":{}}}", id); }
    uint32_t upsert(const Record& rec, bool force, int64_t bound = INT64_MAX) {
        // Quiet, as the apply runs it: no restamping of updated_at.
        ok(store.exec("INSERT INTO sync_quiet (why) VALUES ('revision')"));
        StatementCache cache(store);
        AppliedKeys applied;
        const int64_t mark = count_rows("SELECT coalesce(max(seq), 0) FROM sync_outbox");
        auto n = ok(upsert_pulled_record(cache, rec, device, bound, applied, force));
        // What the schema's outbox triggers queued for the write goes, as after an apply.
        ok(store.execute("DELETE FROM sync_outbox WHERE seq > ?1", mark));
        ok(store.exec("DELETE FROM sync_quiet"));
        return n;
    }
    // The whole call, with the checks that hold after every apply.
    ApplyOutcome apply(const std::vector<VersionedRecord>& records, std::optional<int64_t> ack = std::nullopt,
                       std::optional<std::string_view> cursor = std::nullopt) {
        const int64_t queued_after_ack =
            n(fmt::format("SELECT count(*) FROM sync_outbox WHERE seq > {}", ack.value_or(0)));
        auto out = ok(apply_versioned_records(store, records, ack, cursor));
        EXPECT_EQ(n("SELECT count(*) FROM sync_outbox"), queued_after_ack);
        EXPECT_EQ(n("SELECT count(*) FROM sync_quiet"), 0);
        EXPECT_EQ(out.rejected, n("SELECT count(*) FROM sync_rejected"));
        return out;
    }
    VersionedRecord rec(std::string_view table, json payload, int64_t revision = 1, std::string dev = "other",
                        int64_t local_id = 0) {
        if (local_id == 0 && payload.contains("id") && payload["id"].is_number_integer()) local_id = payload["id"].get<int64_t>();
        return VersionedRecord{revision, Record{std::string(table), dev, local_id, "2024-03-01T10:00:00Z", payload.dump(), false}};
    }
    json task_payload(int64_t id, std::string_view title, std::string_view updated_at, std::string_view dev = "other") {
        return json{{"id", id},          {"device_id", dev},   {"title", title},     {"notes", ""},
                    {"status", "open"},  {"priority", "mid"},  {"created_at", "c"},  {"updated_at", updated_at},
                    {"position", 0},     {"list_id", nullptr}};
    }
};

}  // namespace

// ---- payload tests ----

TEST(SyncPayloads, Equivalence) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {R"({"id":1,"updated_at":"x","t":"a"})", R"({"id":2,"device_id":"d","t":"a"})", true},
        {R"({"t":"a","list_id":null})", R"({"t":"a"})", false},
        {R"({"__deleted":{"key":{"id":1},"at":"a"}})", R"({"__deleted":{"key":{"id":1},"at":"b"}})", true},
        {R"({"__deleted":{"key":{"id":1}}})", R"({"__deleted":{"key":{"id":2}}})", false},
        {R"({"__deleted":true})", R"({"__deleted":{"at":"x"}})", true},
        {R"({"n":1})", R"({"n":1.0})", false},
        {R"({"n":-1})", R"({"n":-1})", true},
        {R"({"n":[1,{"a":2}]})", R"({"n":[1,{"a":2}]})", true},
        {R"({"n":[1,2]})", R"({"n":[2,1]})", false},
        {R"({"__deleted":{"key":{"id":1}}})", R"({"id":1})", false},
        {"[1]", "[1]", true},
        {"1", "1.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payloads_equivalent(json::parse(c.a), json::parse(c.b)), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(payloads_equivalent(json::parse(c.b), json::parse(c.a)), c.same) << c.b << " / " << c.a;
        EXPECT_EQ(payloads_differ(c.a, c.b), !c.same);
    }
    EXPECT_TRUE(payloads_differ("not json", "not json"));
    for (auto [text, del] : {std::pair{R"({"__deleted":{}})", true}, {R"({"__deleted":true})", true}, {R"({"__deleted":false})", false},
                             {R"({"__deleted":"x"})", false}, {R"([1])", false}, {R"({"id":1})", false}})
        EXPECT_EQ(is_deletion_payload(json::parse(text)), del) << text;
}

TEST(SyncPayloads, Merge) {
    struct Case {
        std::optional<std::string> base;
        std::string incoming, local, want;
    };
    const Case cases[] = {
        // Local changed notes; incoming changed title: both kept, bookkeeping from incoming.
        {R"({"id":1,"title":"a","notes":"x"})", R"({"id":1,"title":"b","notes":"x","updated_at":"u2"})",
         R"({"id":1,"title":"a","notes":"y","updated_at":"u1","device_id":"me"})", R"({"id":1,"notes":"y","title":"b","updated_at":"u2"})"},
        {R"({"title":"a"})", R"({"z":1})", R"({"title":"a"})", R"({"z":1})"},                   // unchanged locally, gone upstream
        {R"({})", R"({"m":2})", R"({"m":3})", R"({"m":3})"},                                      // added locally
        {R"({"m":1,"k":1})", R"({"m":2,"k":1})", R"({"k":1})", R"({"k":1})"},                     // dropped locally
        {std::nullopt, R"({"a":1})", R"({"b": 2, "a":0})", R"({"a":0,"b":2})"},                   // no base: local whole
        {R"({"a":1})", R"({"__deleted":{"key":{"id":1}}})", R"({"a":2})", R"({"a":2})"},         // incoming deletion
        {R"({"a":1})", R"({"a":3})", R"({"__deleted":true})", R"({"__deleted":true})"},           // local deletion
        {R"({"a":1})", R"([1,2])", R"({"a":2})", R"([1,2])"},                                     // not an object
        {R"({"n":1})", R"({"n":5})", R"({"n":1.0})", R"({"n":1.0})"},                             // 1.0 is a change of 1
    };
    for (const auto& c : cases) {
        auto got = merge_payloads(c.base ? std::optional<std::string_view>(*c.base) : std::nullopt, c.incoming, c.local);
        ASSERT_TRUE(got) << c.incoming;
        EXPECT_EQ(*got, c.want) << c.incoming;
    }
    EXPECT_FALSE(merge_payloads(std::nullopt, "{}", "not json"));
    EXPECT_FALSE(merge_payloads(std::string_view("{"), "{}", "{}"));
    EXPECT_EQ(merge_payloads(std::nullopt, "{}", "not json").error().kind, StorageError::Kind::Invalid);
}

// ---- who wins ----

TEST_F(SyncPull, SharedTablesByChangeTime) {
    const int64_t id = 500;
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "first", "2024-03-01T10:00:00Z")).record, false), 1u);  // insert
    EXPECT_EQ(row("tasks", key(id))["title"], "first");
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "older", "2024-03-01T09:00:00Z")).record, false), 0u);
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "newer", "2024-03-01T11:00:00Z")).record, false), 1u);
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "forced", "2024-03-01T08:00:00Z")).record, true), 1u);
    EXPECT_EQ(row("tasks", key(id))["title"], "forced");
    // Equal time: rewritten only without a queued local change, and only when something differs.
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "forced", "2024-03-01T08:00:00Z")).record, false), 0u);
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "same time", "2024-03-01T08:00:00Z")).record, false), 1u);
    ok(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, stamp) VALUES ('tasks', 'me', ?1, 's')", key(id)));
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "pending", "2024-03-01T08:00:00Z")).record, false), 0u);
    // A pending change above the bound does not count.
    EXPECT_EQ(upsert(rec("tasks", task_payload(id, "pending", "2024-03-01T08:00:00Z")).record, false, 0), 1u);
}

TEST_F(SyncPull, AForcedWriteOfTheStoredValuesCountsButRewritesNothing) {
    const int64_t id = 600;
    auto search_rows = [&](std::string_view word) {
        return n(fmt::format("SELECT count(*) FROM search WHERE search MATCH '{}'", word));
    };
    auto search_rowids = [&] { return text("SELECT group_concat(rowid) FROM search"); };
    ASSERT_EQ(upsert(rec("tasks", task_payload(id, "receipt", "2024-03-01T10:00:00Z")).record, false), 1u);
    const std::string before = search_rowids();
    // The receipt of what was sent: written as far as the caller can tell, the row and its
    // search entry as they were.
    json same = row("tasks", key(id));
    EXPECT_EQ(upsert(rec("tasks", same).record, true), 1u);
    EXPECT_EQ(row("tasks", key(id)), same);
    EXPECT_EQ(search_rowids(), before);
    EXPECT_EQ(search_rows("receipt"), 1);
    // A value the column's type rules make the stored one is the same value ("0" in an integer
    // column), as the write would have stored it.
    json as_text = same;
    as_text["position"] = "0";
    EXPECT_EQ(upsert(rec("tasks", as_text).record, true), 1u);
    EXPECT_EQ(text(fmt::format("SELECT typeof(position) FROM tasks WHERE id = {}", id)), "integer");
    // One member apart at the same time: the forced write goes through, and so does its index.
    json renamed = same;
    renamed["title"] = "canonical";
    EXPECT_EQ(upsert(rec("tasks", renamed).record, true), 1u);
    EXPECT_EQ(row("tasks", key(id))["title"], "canonical");
    EXPECT_EQ(search_rows("receipt"), 0);
    EXPECT_EQ(search_rows("canonical"), 1);
    // No such row: inserted.
    EXPECT_EQ(upsert(rec("tasks", task_payload(id + 1, "fresh", "2024-03-01T10:00:00Z")).record, true), 1u);
    EXPECT_EQ(search_rows("fresh"), 1);
}

TEST_F(SyncPull, PendingLocalDeletionWins) {
    ok(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', 'me', ?1, 1, '2024-03-01T10:05:00Z')",
                     key(77)));
    json note{{"id", 77}, {"device_id", "other"}, {"body", "b"}, {"origin", "quick"}, {"created_at", "c"},
              {"updated_at", "2024-03-01T10:00:00Z"}};
    EXPECT_EQ(upsert(rec("notes", note).record, false), 0u);
    EXPECT_EQ(row("notes", key(77)), nullptr);
    note["updated_at"] = "2024-03-01T10:10:00Z";
    EXPECT_EQ(upsert(rec("notes", note).record, false), 1u);
}

TEST_F(SyncPull, DeviceOwnedRows) {
    const auto seg = [&](int64_t id, std::string_view dev, std::optional<std::string> rev, std::string_view prev = "[]") {
        json j{{"id", id}, {"device_id", dev}, {"kind", "focus"}, {"planned_secs", 1500}, {"started_at", "a"},
               {"ended_at", "b"}, {"outcome", "completed"}, {"previous_versions", json::parse(prev)}};
        j["revision_at"] = rev ? json(*rev) : json(nullptr);
        return rec("segments", j).record;
    };
    EXPECT_EQ(upsert(seg(1, "other", "r2"), false), 1u);
    EXPECT_EQ(upsert(seg(1, "other", "r2"), false), 0u);   // nothing differs
    EXPECT_EQ(upsert(seg(1, "other", "r1"), false), 0u);   // older revision time
    // The union of previous versions.
    Record merged = seg(1, "other", "r3", R"([{"v":2}])");
    ok(store.exec("UPDATE segments SET previous_versions = '[{\"v\":1}]' WHERE id = 1"));
    EXPECT_EQ(upsert(merged, false), 1u);
    EXPECT_EQ(text("SELECT previous_versions FROM segments WHERE id = 1"), R"([{"v":1},{"v":2}])");
    // This device's own rows: only a later revision time of a segment.
    EXPECT_EQ(upsert(seg(2, device, "r2"), false), 1u);   // new row: written (no local revision)
    EXPECT_EQ(upsert(seg(2, device, "r2"), false), 0u);
    EXPECT_EQ(upsert(seg(2, device, "r5"), false), 1u);
    json v{{"id", 9}, {"device_id", device}, {"ts", "t"}, {"kind", "app"}, {"target", "x"}, {"action_taken", "a"}};
    EXPECT_EQ(upsert(rec("violations", v).record, false), 0u);
    EXPECT_EQ(upsert(rec("violations", v).record, true), 1u);
    v["device_id"] = "other";
    v["id"] = 10;
    EXPECT_EQ(upsert(rec("violations", v).record, false), 1u);
}

TEST_F(SyncPull, Deletions) {
    const int64_t id = 600;
    upsert(rec("tasks", task_payload(id, "x", "2024-03-01T10:05:00Z", "D")).record, true);
    const auto del = [&](std::string_view table, json k, std::string_view at, std::string dev) {
        return Record{std::string(table), dev, 0, "u", json{{"__deleted", {{"key", k}, {"at", at}}}}.dump(), false};
    };
    EXPECT_EQ(upsert(del("tasks", {{"id", id}}, "2024-03-01T10:00:00Z", "D"), false), 0u);  // edited after the deletion
    EXPECT_EQ(upsert(del("tasks", {{"id", id}}, "2024-03-01T11:00:00Z", "E"), false), 0u);  // not the owner's
    EXPECT_EQ(upsert(del("tasks", {{"id", id}}, "2024-03-01T10:00:00Z", "D"), true), 1u);
    const int64_t habit = ok(insert_habit(store, "h", 1, kNow));
    ok(set_habit_mark(store, habit, "2024-03-01", HabitMarkState::Done, kNow));
    EXPECT_EQ(upsert(del("habit_marks", {{"habit_id", habit}, {"date", "2024-03-01"}}, "9999", ""), false), 1u);
    // Settings: by key, device-local names never.
    ok(set_setting(store, "focus_secs", "1"));
    ok(set_setting(store, "language", "ru"));
    EXPECT_EQ(upsert(del("settings", {{"key", "language"}}, "9999", ""), true), 0u);
    EXPECT_EQ(upsert(del("settings", {{"key", "focus_secs"}}, "9999", ""), false), 1u);
    EXPECT_EQ(ok(get_setting(store, "language")).has_value(), true);
    // Device-owned: no time test.
    json v{{"id", 9}, {"device_id", "other"}, {"ts", "t"}, {"kind", "app"}, {"target", "x"}, {"action_taken", "a"}};
    upsert(rec("violations", v).record, true);
    EXPECT_EQ(upsert(del("violations", {{"id", 9}}, "0", "other"), false), 1u);
}

TEST_F(SyncPull, SettingsKeysAndColumns) {
    json lang{{"key", "language"}, {"value", "en"}, {"device_id", "other"}, {"updated_at", "9999"}};
    EXPECT_EQ(upsert(rec("settings", lang).record, true), 0u);
    json goal{{"key", "daily_goal"}, {"value", "5"}, {"device_id", "other"}, {"updated_at", "9999"}, {"not_a_column", 1}};
    EXPECT_EQ(upsert(rec("settings", goal).record, false), 1u);
    EXPECT_EQ(*ok(get_setting(store, "daily_goal")), "5");
    json keyless = task_payload(1, "x", "u");
    keyless.erase("id");
    StatementCache cache(store);
    AppliedKeys applied;
    auto missing = upsert_pulled_record(cache, rec("tasks", keyless).record, device, INT64_MAX, applied, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "не удалось прочитать сохранённые данные: у записи отсутствует ключ");
    EXPECT_EQ(ok(upsert_pulled_record(cache, rec("tasks", keyless).record, device, INT64_MAX, applied, false)), 0u);
    EXPECT_EQ(ok(upsert_pulled_record(cache, rec("rules", goal).record, device, INT64_MAX, applied, true)), 0u);
    EXPECT_TRUE(has_all_key_columns({}, {}));
    const std::string_view id[] = {"id"};
    EXPECT_FALSE(has_all_key_columns(id, {}));
}

TEST_F(SyncPull, AnotherUniqueConstraintKeepsTheStoredRow) {
    ok(store.exec("INSERT INTO task_templates (id, device_id, title, weekdays, starts_on, updated_at) VALUES (1, 'd', 't', 1, 's', 'u');"
                  "INSERT INTO task_instances (id, device_id, template_id, date, updated_at) VALUES (1, 'd', 1, '2024-03-01', 'u')"));
    json second{{"id", 2}, {"device_id", "d"}, {"template_id", 1}, {"date", "2024-03-01"}, {"updated_at", "v"}};
    EXPECT_EQ(upsert(rec("task_instances", second).record, true), 0u);
    EXPECT_EQ(n("SELECT count(*) FROM task_instances"), 1);
}

// ---- the whole call ----

TEST_F(SyncPull, APageAppliesQuietlyAndKeepsItsBases) {
    const int64_t local = task("local");
    ok(store.exec("DELETE FROM sync_outbox; DELETE FROM sync_change_bases"));
    ok(store.execute("INSERT INTO sync_outbox (table_name, device_id, key, stamp) VALUES ('notes', 'me', '{\"id\":1}', 's')"));
    auto page = std::vector<VersionedRecord>{
        rec("tasks", task_payload(700, "pulled", "2024-03-01T10:00:00Z"), 5),
        rec("tasks", task_payload(local, "changed", "2099-01-01T00:00:00Z"), 3),
        rec("no_such_table", json{{"id", 1}}, 2, "other", 1),
        VersionedRecord{4, Record{"tasks", "other", 9, "u", "not json", false}},
    };
    auto out = apply(page, std::nullopt, "cursor-1");
    EXPECT_EQ(out.received, 2u);
    EXPECT_EQ(out.rejected, 2u);
    EXPECT_EQ(*ok(get_setting(store, "sync_pull_cursor")), "cursor-1");
    EXPECT_EQ(text("SELECT error FROM sync_rejected WHERE table_name = 'no_such_table'"), "обновите приложение для чтения этой записи");
    EXPECT_TRUE(text("SELECT error FROM sync_rejected WHERE local_id = 9").starts_with("ошибка базы данных: "));
    EXPECT_EQ(n("SELECT revision FROM sync_bases WHERE key = '{\"id\":700}'"), 5);
    // The generated triggers stayed quiet; only the cursor, stored after, has its local base.
    EXPECT_EQ(n("SELECT count(*) FROM sync_change_bases WHERE key <> '{\"key\":\"sync_pull_cursor\"}'"), 0);
    // Old and new payloads of the changed row, the new one of the inserted row.
    EXPECT_EQ(n("SELECT count(*) FROM sync_stats_pending"), 3);
    EXPECT_EQ(out.stats.size(), 3u);
    // The same revision again: skipped.
    EXPECT_EQ(apply({page[0]}).received, 0u);
    // Nothing but bookkeeping differs: written, not counted.
    auto same = row("tasks", key(700));
    same["device_id"] = "someone";
    same["updated_at"] = "2024-03-02T00:00:00Z";
    EXPECT_EQ(apply({rec("tasks", same, 6)}).received, 0u);
}

TEST_F(SyncPull, SkipByBaseUnlessRejected) {
    auto bad = task_payload(800, "x", "u");
    bad["title"] = nullptr;  // NOT NULL
    for (int i = 0; i < 3; ++i) apply({rec("tasks", bad, 2 + i)});
    EXPECT_EQ(n("SELECT attempts FROM sync_rejected"), 3);
    EXPECT_EQ(n("SELECT revision FROM sync_rejected"), 4);
    EXPECT_EQ(n("SELECT revision FROM sync_bases"), 4);  // a rejected row gets its base too
    // Not newer than the base, yet tried because it was rejected; success clears the row.
    auto out = apply({rec("tasks", task_payload(800, "fixed", "u"), 4)});
    EXPECT_EQ(out.received, 1u);
    EXPECT_EQ(out.rejected, 0u);
    EXPECT_EQ(row("tasks", key(800))["title"], "fixed");
}

TEST_F(SyncPull, QueuedLocalChangesAreMerged) {
    const int64_t id = task("base title");
    const int64_t made_here = task("made here");
    const std::string as_pulled = row("tasks", key(id)).dump();
    ok(set_task_notes(store, id, "local notes"));  // queued
    ok(set_task_notes(store, made_here, "mine"));
    // The base of the first is a pulled version; the second was made here (no known base).
    ok(store.execute("UPDATE sync_change_bases SET payload = ?2, revision = 8 WHERE key = ?1", key(id), as_pulled));
    auto incoming = task_payload(id, "their title", "2099-01-01T00:00:00Z", device);
    const std::string received = incoming.dump();
    apply({rec("tasks", incoming, 9, device, id), rec("tasks", task_payload(made_here, "theirs", "2099-01-01T00:00:00Z"), 9)});
    EXPECT_EQ(row("tasks", key(made_here))["title"], "made here");
    EXPECT_EQ(row("tasks", key(made_here))["notes"], "mine");
    const json now = row("tasks", key(id));
    EXPECT_EQ(now["title"], "their title");
    EXPECT_EQ(now["notes"], "local notes");
    EXPECT_EQ(text(fmt::format("SELECT payload FROM sync_bases WHERE key = '{}'", key(id))), received);
    EXPECT_EQ(n(fmt::format("SELECT revision FROM sync_change_bases WHERE key = '{}'", key(id))), 8);
    EXPECT_GE(n("SELECT count(*) FROM sync_outbox"), 1);

    // A queued deletion: the base only.
    ok(delete_task(store, id));
    apply({rec("tasks", task_payload(id, "again", "2099-01-02T00:00:00Z", device), 10, device, id)});
    EXPECT_EQ(row("tasks", key(id)), nullptr);
    EXPECT_EQ(n(fmt::format("SELECT revision FROM sync_bases WHERE key = '{}'", key(id))), 10);
}

TEST_F(SyncPull, ReceiptsDropTheAcknowledgedQueue) {
    const int64_t a = task("a");
    const int64_t acked = n("SELECT max(seq) FROM sync_outbox");
    const int64_t b = task("b");
    apply({}, acked);
    EXPECT_EQ(text("SELECT group_concat(DISTINCT key) FROM sync_outbox"), key(b));
    EXPECT_EQ(text("SELECT key FROM sync_change_bases"), key(b));
    (void)a;
}

// A receipt carries back what was sent: the row stays as it is and is not counted as received,
// yet every row written queues its old and new versions for the replay, as a changed one does.
TEST_F(SyncPull, EveryWrittenRowQueuesBothVersionsForTheReplay) {
    const int64_t id = task("sent");
    const int64_t acked = n("SELECT max(seq) FROM sync_outbox");
    auto out = apply({rec("tasks", row("tasks", key(id)), 1, device)}, acked);
    EXPECT_EQ(out.received, 0u);
    EXPECT_EQ(out.stats.size(), 2u);
    EXPECT_EQ(n("SELECT count(*) FROM sync_stats_pending"), 2);
    EXPECT_EQ(n("SELECT revision FROM sync_bases WHERE key = '" + key(id) + "'"), 1);

    auto newer = row("tasks", key(id));
    newer["title"] = "changed on the service";
    newer["updated_at"] = "2099-01-01T00:00:00Z";
    out = apply({rec("tasks", newer, 2, device)});
    EXPECT_EQ(out.received, 1u);
    EXPECT_EQ(n("SELECT count(*) FROM sync_stats_pending"), 4);
}

// A receipt holding the row's very text writes nothing; it must end as the same receipt with its
// members in another order ends, which takes the full path.
TEST_F(SyncPull, AnExactReceiptEndsAsTheFullPathDoes) {
    auto after = [&](bool exact) {
        const int64_t id = task("sent");
        const std::string k = key(id);
        const std::string before = row("tasks", k).dump();
        VersionedRecord v = rec("tasks", row("tasks", k), 3, device);
        const std::string exact_text = ok(read_row_record(store, "tasks", k))->record.payload;
        EXPECT_NE(v.record.payload, exact_text) << "the two receipts must differ in text only";
        if (exact) v.record.payload = exact_text;
        ok(store.execute("INSERT INTO sync_rejected (table_name, device_id, local_id, updated_at, payload, error) "
                         "VALUES ('tasks', ?1, ?2, 'u', '{}', 'refused')",
                         device, id));
        ok(store.execute("INSERT INTO sync_parked VALUES ('tasks', ?1, 'other', '{}', 'task_lists', NULL, 'p')", k));
        auto out = apply({v}, n("SELECT max(seq) FROM sync_outbox"));
        EXPECT_EQ(out.touched, (AppliedKeys{{"tasks", k}}));
        EXPECT_EQ(text("SELECT payload FROM sync_bases WHERE key = '" + k + "'"), v.record.payload);
        return std::tuple{out.received, out.rejected, n("SELECT count(*) FROM sync_parked"),
                          out.stats.size(), n("SELECT revision FROM sync_bases WHERE key = '" + k + "'"),
                          row("tasks", k).dump() == before};
    };
    const auto full = after(false);
    EXPECT_EQ(std::get<1>(full), 0u);
    EXPECT_EQ(std::get<2>(full), 0);
    EXPECT_TRUE(std::get<5>(full));
    EXPECT_EQ(after(true), full);
}

TEST_F(SyncPull, ParkingAcrossPages) {
    auto child = task_payload(900, "child", "u");
    child["list_id"] = 42;
    json mark{{"habit_id", 43}, {"date", "2024-03-01"}, {"state", "done"}, {"marked_at", "m"}, {"device_id", "other"}, {"updated_at", "u"}};
    json guest{{"segment_id", 44}, {"code", "g"}, {"seen_at", "s"}, {"device_id", "other"}};
    auto first = apply({rec("tasks", child), rec("habit_marks", mark), rec("guests", guest)});
    EXPECT_EQ(row("tasks", key(900))["list_id"], nullptr);  // optional: cleared
    EXPECT_EQ(n("SELECT count(*) FROM habit_marks"), 0);     // required: deleted
    EXPECT_EQ(n("SELECT count(*) FROM guests"), 0);          // part of the key: deleted
    EXPECT_EQ(text("SELECT group_concat(table_name || ':' || waits_table || ':' || waits_id) FROM "
                   "(SELECT * FROM sync_parked ORDER BY table_name)"),
              "guests:segments:44,habit_marks:habits:43,tasks:task_lists:42");

    json list{{"id", 42}, {"device_id", "other"}, {"name", "l"}, {"created_at", "c"}, {"updated_at", "u"}};
    json habit{{"id", 43}, {"device_id", "other"}, {"name", "h"}, {"color", 1}, {"created_at", "c"}, {"updated_at", "u"}};
    auto second = apply({rec("task_lists", list), rec("habits", habit)});
    EXPECT_EQ(second.received, 4u);  // two parents, two released children
    EXPECT_EQ(row("tasks", key(900))["list_id"], 42);
    EXPECT_EQ(n("SELECT count(*) FROM habit_marks"), 1);
    EXPECT_EQ(text("SELECT table_name FROM sync_parked"), "guests");

    // Old parked rows expire after 30 days; a release that fails becomes a rejected row.
    ok(store.exec("UPDATE sync_parked SET parked_at = '2000-01-01T00:00:00Z';"
                  "INSERT INTO sync_parked VALUES ('tasks', '{\"id\":901}', 'other', '{\"id\":901,\"title\":null}', 'task_lists', NULL, "
                  "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))"));
    apply({});
    EXPECT_EQ(n("SELECT count(*) FROM sync_parked"), 0);
    EXPECT_EQ(n("SELECT local_id FROM sync_rejected WHERE table_name = 'tasks'"), 901);
}

TEST_F(SyncPull, AFailureRollsBackAllOfTheCall) {
    ok(store.exec("INSERT INTO settings (key, value) VALUES ('sync_pull_cursor', 'old');"
                  "CREATE TEMP TRIGGER fail_cursor BEFORE UPDATE ON settings WHEN NEW.key = 'sync_pull_cursor' "
                  "BEGIN SELECT RAISE(ABORT, 'injected'); END;"));
    const std::vector<VersionedRecord> page{rec("tasks", task_payload(1000, "x", "u"), 3), rec("nope", json{{"id", 1}}, 1, "o", 1)};
    EXPECT_FALSE(apply_versioned_records(store, page, std::nullopt, "new"));
    EXPECT_EQ(row("tasks", key(1000)), nullptr);
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected"), 0);
    EXPECT_EQ(n("SELECT count(*) FROM sync_bases"), 0);
    EXPECT_EQ(n("SELECT count(*) FROM sync_quiet"), 0);
    EXPECT_EQ(*ok(get_setting(store, "sync_pull_cursor")), "old");
}

TEST_F(SyncPull, RetryTakesTheLeastRejectedFirst) {
    StatementCache cache(store);
    for (int i = 1; i <= 150; ++i)
        ok(record_rejection(cache, Record{"nope", "d", i, "u", "{}", false}, 1, "e"));
    ok(store.exec("UPDATE sync_rejected SET attempts = 5 WHERE local_id > 100"));
    auto out = ok(retry_rejected_records(store));
    EXPECT_EQ(out.rejected, 150u);
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected WHERE attempts = 2"), 100);
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected WHERE attempts = 5"), 50);
    EXPECT_EQ(text("SELECT DISTINCT error FROM sync_rejected WHERE attempts = 2"), "обновите приложение для чтения этой записи");
    EXPECT_EQ(ok(count_rejected(store)), 150u);
}

// A pulled number the readers cannot take (a count past 32 bits, a negative goal, amounts whose
// sum overflows, ids past what the search index keys) is refused with its reason; the rest of
// the page goes in, every reader still works, and the next round applies.
TEST_F(SyncPull, NumbersTheReadersCannotTakeAreRefusedAtApply) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    auto task_with = [&](int64_t id, std::string_view member, json value) {
        json p = task_payload(id, "t", "2024-03-01T10:00:00Z");
        p[std::string(member)] = std::move(value);
        return rec("tasks", p);
    };
    // Keyless rows: the service names each by its own local id.
    int64_t bet_ids = 1000;
    auto bet = [&](std::string_view date, int64_t staked, json goal) {
        return rec("day_bets", json{{"date", date}, {"staked", staked}, {"goal", std::move(goal)}, {"payout", nullptr},
                                    {"placed_at", "2024-03-01T09:00:00Z"}, {"settled_at", nullptr},
                                    {"device_id", "other"}, {"updated_at", "2024-03-01T10:00:00Z"}},
                   1, "other", ++bet_ids);
    };
    auto ledger = [&](int64_t id, int64_t delta) {
        return rec("token_ledger", json{{"id", id}, {"device_id", "other"}, {"ts", "2024-03-01T10:00:00Z"},
                                        {"delta", delta}, {"reason", "x"}, {"ref_id", nullptr}});
    };
    auto xp = [&](int64_t id, int64_t amount) {
        return rec("xp_events", json{{"id", id}, {"device_id", "other"}, {"ts", "2024-03-01T10:00:00Z"},
                                     {"amount", amount}, {"reason", "x"}, {"ref_id", nullptr}});
    };
    const std::vector<VersionedRecord> refused = {
        task_with(101, "estimate_pomodoros", max),
        task_with(102, "estimate_pomodoros", -1),
        task_with(103, "estimate_pomodoros", min),
        task_with(104, "estimate_pomodoros", 4294967296.0),
        bet("2024-03-02", 5, -1),
        bet("2024-03-03", 5, max),
        bet("2024-03-04", max, 3),
        bet("2024-03-05", min, 3),
        ledger(201, max),
        ledger(202, max),
        ledger(203, min),
        xp(301, max),
        xp(302, min),
        task_with(int64_t{1} << 62, "title", "big"),
        task_with(-(int64_t{1} << 62), "title", "small"),
        task_with(105, "list_id", max),
        ledger(204, 1) /* sound: applied */,
    };
    std::vector<VersionedRecord> page = refused;
    page.push_back(task_with(106, "estimate_pomodoros", 4294967295.0));
    page.push_back(task_with(107, "estimate_pomodoros", 3));
    page.push_back(bet("2024-03-06", 5, 3));
    page.push_back(xp(303, 40));
    auto out = apply(page);
    EXPECT_EQ(out.rejected, refused.size() - 1);
    EXPECT_EQ(n("SELECT count(*) FROM tasks WHERE id >= 101"), 2);
    EXPECT_EQ(n("SELECT count(*) FROM day_bets"), 1);
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected WHERE error LIKE 'значение вне допустимого на этом устройстве: %'"),
              static_cast<int64_t>(refused.size()) - 4);
    EXPECT_EQ(text("SELECT error FROM sync_rejected WHERE local_id = 4611686018427387904"),
              "номер записи вне допустимого на этом устройстве: id = 4611686018427387904");
    EXPECT_EQ(text("SELECT error FROM sync_rejected WHERE table_name = 'tasks' AND local_id = 102"),
              "значение вне допустимого на этом устройстве: estimate_pomodoros = -1");

    // Every reader of the tables still answers.
    auto open = ok(list_open_tasks(store));
    EXPECT_EQ(open.size(), 2u);
    EXPECT_EQ(ok(token_balance(store)), 1);
    EXPECT_TRUE(ok(replay_wallet_debt(store)).debt <= 0);
    EXPECT_EQ(ok(get_day_bet(store, "2024-03-06"))->goal, 3u);
    EXPECT_EQ(ok(unsettled_bet_dates(store, "2024-04-01")).size(), 1u);

    // The next round, with the refused records sent again, still applies.
    std::vector<VersionedRecord> again = refused;
    for (auto& r : again) r.revision = 2;
    again.push_back(task_with(108, "title", "next"));
    auto next = apply(again);
    EXPECT_EQ(next.rejected, refused.size() - 1);
    EXPECT_EQ(ok(list_open_tasks(store)).size(), 3u);
}

// The session tables' numbers the same way: the int64 edges, -1 and 2^32 on each ranged field,
// refused or kept as its readers can take them; every screen's reads still answer, and the next
// round, with the refused records sent again, applies.
TEST_F(SyncPull, SessionNumbersTheReadersCannotTakeAreRefusedAtApply) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t past_u32 = int64_t{1} << 32;
    const auto sound = [](std::string_view table, int64_t id) -> json {
        const json common{{"id", id}, {"device_id", "other"}};
        json p;
        if (table == "segments")
            p = {{"kind", "focus"}, {"task_id", nullptr}, {"planned_secs", 1500}, {"started_at", "2024-03-01T09:00:00Z"},
                 {"ended_at", "2024-03-01T09:25:00Z"}, {"outcome", "completed"}, {"worked_secs", 1500},
                 {"mode", "scheduled"}, {"group_id", nullptr}, {"group_finished", 0}, {"revision_at", nullptr},
                 {"previous_versions", "[]"}, {"custom_name", nullptr}};
        else if (table == "detox_sessions")
            p = {{"started_at", "2024-03-01T08:00:00Z"}, {"ended_at", "2024-03-01T09:00:00Z"}, {"planned_secs", 3600},
                 {"outcome", "completed"}, {"broken_by", nullptr}, {"guest_code", nullptr}, {"guest_variant", nullptr}};
        else if (table == "meditation_sessions")
            p = {{"started_at", "2024-03-01T08:00:00Z"}, {"ended_at", "2024-03-01T08:05:00Z"}, {"planned_secs", 300},
                 {"technique", "box"}, {"outcome", "completed"}, {"context", "solo"}};
        else
            p = {{"ts", "2024-03-01T09:10:00Z"}, {"segment_id", nullptr}, {"kind", "app"}, {"target", "game"},
                 {"action_taken", "blocked"}, {"penalty_xp", 5}};
        p.update(common);
        return p;
    };
    struct Case {
        std::string_view table, column;
        int64_t value;
        bool kept;
    };
    const Case cases[] = {
        {"segments", "planned_secs", max, false},      {"segments", "planned_secs", min, false},
        {"segments", "planned_secs", -1, false},       {"segments", "planned_secs", past_u32, false},
        {"segments", "planned_secs", past_u32 - 1, true},
        {"segments", "worked_secs", max, false},       {"segments", "worked_secs", min, false},
        {"segments", "worked_secs", -1, false},        {"segments", "worked_secs", past_u32, false},
        {"segments", "worked_secs", 0, true},
        {"detox_sessions", "planned_secs", max, false}, {"detox_sessions", "planned_secs", min, false},
        {"detox_sessions", "planned_secs", -1, false},  {"detox_sessions", "planned_secs", past_u32, false},
        {"detox_sessions", "planned_secs", past_u32 - 1, true},
        {"meditation_sessions", "planned_secs", max, false}, {"meditation_sessions", "planned_secs", min, false},
        {"meditation_sessions", "planned_secs", -1, false},  {"meditation_sessions", "planned_secs", past_u32, false},
        {"meditation_sessions", "planned_secs", past_u32 - 1, true},
        {"violations", "penalty_xp", max, false},      {"violations", "penalty_xp", min, false},
        {"violations", "penalty_xp", -1, true},        {"violations", "penalty_xp", past_u32, true},
    };
    std::vector<VersionedRecord> page;
    std::vector<VersionedRecord> refused;
    std::map<std::string_view, int64_t> kept;
    int64_t id = 500;
    for (const Case& c : cases) {
        json p = sound(c.table, ++id);
        p[std::string(c.column)] = c.value;
        page.push_back(rec(c.table, p));
        if (c.kept) ++kept[c.table];
        else refused.push_back(page.back());
    }
    for (std::string_view table : {"segments", "detox_sessions", "meditation_sessions", "violations"}) {
        page.push_back(rec(table, sound(table, ++id)));
        ++kept[table];
    }
    auto out = apply(page);
    EXPECT_EQ(out.rejected, refused.size());
    for (const auto& [table, rows] : kept)
        EXPECT_EQ(n(fmt::format("SELECT count(*) FROM {}", table)), rows) << table;
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected WHERE error LIKE 'значение вне допустимого на этом устройстве: %'"),
              static_cast<int64_t>(refused.size()));
    EXPECT_EQ(text("SELECT error FROM sync_rejected WHERE table_name = 'segments' AND local_id = 503"),
              "значение вне допустимого на этом устройстве: planned_secs = -1");

    // The screens' reads: the day's segments and sums, the detox journal, the breathing
    // journal, the violations' lists and ranks.
    const auto from = at("2024-03-01T00:00:00Z"), to = at("2024-03-02T00:00:00Z");
    const auto reads = [&] {
        EXPECT_EQ(ok(list_segments_between(store, from, to)).size(), static_cast<size_t>(kept["segments"]));
        EXPECT_EQ(ok(focus_seconds_with_outcome(store, from, to, orvane::core::SegmentOutcome::completed)),
                  uint64_t{1500} * 2);
        EXPECT_EQ(ok(count_segments(store, orvane::core::SegmentKind::focus, orvane::core::SegmentOutcome::completed,
                                    from, to)),
                  static_cast<uint32_t>(kept["segments"]));
        EXPECT_EQ(ok(detox_devices(store)), std::vector<std::string>{"other"});
        EXPECT_EQ(ok(detox_completed_days(store, "other", 0)), std::vector<std::string>{"2024-03-01"});
        EXPECT_EQ(ok(detox_sessions_between(store, "other", from, to)).size(),
                  static_cast<size_t>(kept["detox_sessions"]));
        const auto totals = ok(detox_totals(store));
        EXPECT_EQ(totals.completed, static_cast<uint32_t>(kept["detox_sessions"]));
        EXPECT_EQ(totals.longest_secs, static_cast<uint32_t>(past_u32 - 1));
        EXPECT_EQ(ok(meditation_history(store, 50)).size(), static_cast<size_t>(kept["meditation_sessions"]));
        EXPECT_EQ(ok(total_meditation_secs(store)), uint64_t{300} + static_cast<uint64_t>(past_u32 - 1));
        EXPECT_EQ(ok(completed_meditations_since(store, from)).size(), static_cast<size_t>(kept["meditation_sessions"]));
        EXPECT_EQ(ok(count_violations_between(store, from, to)), static_cast<uint32_t>(kept["violations"]));
        EXPECT_EQ(ok(list_violations_between(store, from, to)).size(), static_cast<size_t>(kept["violations"]));
        EXPECT_EQ(ok(top_violation_targets(store, from, to, 10)).size(), 1u);
    };
    reads();

    // The next round, with the refused records sent again, still applies.
    std::vector<VersionedRecord> again = refused;
    for (auto& r : again) r.revision = 2;
    again.push_back(rec("violations", sound("violations", ++id)));
    ++kept["violations"];
    auto next = apply(again);
    EXPECT_EQ(next.rejected, refused.size());
    reads();
}

// A disk that fills during a pull fails the page with the storage's own full-disk error, refuses
// no record for it, and the same page applies once there is room again.
TEST_F(SyncPull, AFullDiskFailsThePageAndTheNextRoundRecovers) {
    ok(store.exec("PRAGMA cache_size = 1"));  // pages reach the file at once
    const int64_t pages = count_rows("PRAGMA page_count");
    ok(store.exec(fmt::format("PRAGMA max_page_count = {}", pages)));
    std::vector<VersionedRecord> page;
    for (int64_t id = 1; id <= 40; ++id)
        page.push_back(rec("tasks", task_payload(id, std::string(2000, 'x'), "2024-03-01T10:00:00Z")));
    auto full = apply_versioned_records(store, page, std::nullopt, std::nullopt);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), "ошибка базы данных: database or disk is full");
    EXPECT_EQ(n("SELECT count(*) FROM sync_rejected"), 0);
    ok(store.exec("PRAGMA max_page_count = 1073741823"));
    auto out = apply(page);
    EXPECT_EQ(out.received, 40u);
    EXPECT_EQ(out.rejected, 0u);
}

// When the failure has already ended the transaction (as SQLite may on a full disk or an I/O
// error), the page answers that failure, not the missing savepoint's.
TEST_F(SyncPull, AFailureThatEndsTheTransactionIsAnsweredAsItIs) {
    ok(store.exec("CREATE TEMP TRIGGER ends_all BEFORE INSERT ON tasks BEGIN "
                  "SELECT RAISE(ROLLBACK, 'database or disk is full'); END"));
    const std::vector<VersionedRecord> page{rec("tasks", task_payload(1, "t", "2024-03-01T10:00:00Z"))};
    auto failed = apply_versioned_records(store, page, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "ошибка базы данных: database or disk is full");
    ok(store.exec("DROP TRIGGER ends_all"));
    EXPECT_EQ(apply(page).received, 1u);
}
