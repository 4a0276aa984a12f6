// Applying what the service sends: one record decided and written from the table's real columns
// (all values read from the bound payload), and a whole page or receipt list in one transaction.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "storage/settings_repo.hpp"
#include "storage/sql_text.hpp"
#include "storage/sync_pull.hpp"

namespace orvane::storage {

namespace {

Result<uint32_t> run_counted(StatementCache& cache, const std::string& sql, auto bind) {
    auto stmt = cache.get(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    Statement& s = **stmt;
    const int expected = bind(s);
    if (expected < 0) return fail(StorageError::sqlite(SQLITE_RANGE, "bind failed"));
    // A statement whose parameters are not exactly the values bound is a builder fault.
    if (sqlite3_bind_parameter_count(s.handle()) != expected)
        return fail(StorageError::sqlite(SQLITE_RANGE, "wrong number of parameters"));
    if (auto st = s.run(); !st) return fail(std::move(st.error()));
    return static_cast<uint32_t>(sqlite3_changes(sqlite3_db_handle(s.handle())));
}

Result<uint32_t> apply_deletion(StatementCache& cache, const SyncTable& t, const Record& rec, bool force) {
    auto key = payload_key_text(cache, t.name, rec.payload, "$.__deleted.key");
    if (!key) return fail(std::move(key.error()));
    if (t.name == "settings") {
        // Device-local settings never arrive, and neither do their deletions.
        auto name = payload_text(cache, "SELECT json_extract(?1, '$.__deleted.key.key')", rec.payload);
        if (!name) return fail(std::move(name.error()));
        if (!*name || is_local_only_setting(**name)) return 0u;
    }
    auto at = payload_text(cache, "SELECT json_extract(?1, '$.__deleted.at')", rec.payload);
    if (!at) return fail(std::move(at.error()));
    const std::string when = at->value_or(rec.updated_at);

    std::string sql = fmt::format("DELETE FROM {} WHERE {}", t.name, key_match_clause(t.key_columns, "$.__deleted.key"));
    int next = 2;
    const bool by_time = !force && t.sync_class == SyncClass::shared;
    if (by_time) sql += fmt::format(" AND updated_at <= ?{}", next++);
    const bool by_owner = is_keyed_by_id(t.name) && !rec.device_id.empty();
    if (by_owner) sql += fmt::format(" AND device_id = ?{}", next++);
    auto n = run_counted(cache, sql, [&](Statement& s) {
        int i = 1;
        if (!s.bind(i, rec.payload)) return -1;
        if (by_time && !s.bind(++i, when)) return -1;
        if (by_owner && !s.bind(++i, rec.device_id)) return -1;
        return i;
    });
    if (!n) return n;
    auto parked = cache.get("DELETE FROM sync_parked WHERE table_name = ?1 AND key = ?2");
    if (!parked) return fail(std::move(parked.error()));
    if (auto st = (*parked)->bind_all(t.name, *key); !st) return fail(std::move(st.error()));
    if (auto st = (*parked)->run(); !st) return fail(std::move(st.error()));
    if (is_keyed_by_id(t.name)) {
        auto waiting = cache.get("DELETE FROM sync_parked WHERE waits_table = ?1 AND waits_id = json_extract(?2, '$.id')");
        if (!waiting) return fail(std::move(waiting.error()));
        if (auto st = (*waiting)->bind_all(t.name, *key); !st) return fail(std::move(st.error()));
        if (auto st = (*waiting)->run(); !st) return fail(std::move(st.error()));
    }
    return n;
}

// Whether the row with the payload's key holds, in every one of `columns`, the value the upsert
// would write (compared under the column's type rules, as the upsert's own change test does).
Result<bool> same_row_values(StatementCache& cache, const SyncTable& t, std::span<const std::string> columns,
                             std::string_view payload) {
    const std::string sql = schema_text(columns_key("same", t.name, columns), [&] {
        std::string same;
        for (const auto& c : columns)
            same += fmt::format(" AND {} IS json_extract(?1, '$.{}')", quote_identifier(c), c);
        return fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE {}{})", t.name, key_match_clause(t.key_columns, "$"), same);
    });
    auto stmt = cache.get(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind(1, payload); !st) return fail(std::move(st.error()));
    if (auto st = (*stmt)->step(); !st) return fail(std::move(st.error()));
    return (*stmt)->int64(0) != 0;
}

Result<uint32_t> apply_upsert(StatementCache& cache, const SyncTable& t, const Record& rec, std::string_view device_id,
                              int64_t seq_bound, AppliedKeys& applied, bool force) {
    if (t.name == "settings") {
        auto name = payload_setting_key(cache, rec.payload);
        if (!name) return fail(std::move(name.error()));
        if (!*name || is_local_only_setting(**name)) return 0u;
    }
    auto table_cols = cache.columns(t.name);
    if (!table_cols) return fail(std::move(table_cols.error()));
    std::vector<std::string> members;
    auto each = cache.get("SELECT key FROM json_each(?1)");
    if (!each) return fail(std::move(each.error()));
    if (auto st = (*each)->bind(1, rec.payload); !st) return fail(std::move(st.error()));
    if (auto st = (*each)->each_row([&](const Statement& s) { members.push_back(s.text(0)); }); !st)
        return fail(std::move(st.error()));
    // Only the table's own column names reach the statement text; other members are ignored.
    std::vector<std::string> columns;
    for (const auto& c : **table_cols)
        if (std::find(members.begin(), members.end(), c) != members.end()) columns.push_back(c);
    if (!has_all_key_columns(t.key_columns, columns)) {
        if (force) return fail(StorageError::invalid(std::string(kMissingKeyError)));
        return 0u;
    }
    auto key = payload_key_text(cache, t.name, rec.payload, "$");
    if (!key) return fail(std::move(key.error()));
    auto parked = cache.get("DELETE FROM sync_parked WHERE table_name = ?1 AND key = ?2");
    if (!parked) return fail(std::move(parked.error()));
    if (auto st = (*parked)->bind_all(t.name, *key); !st) return fail(std::move(st.error()));
    if (auto st = (*parked)->run(); !st) return fail(std::move(st.error()));

    std::vector<std::string> non_key;
    for (const auto& c : columns)
        if (std::find(t.key_columns.begin(), t.key_columns.end(), c) == t.key_columns.end()) non_key.push_back(c);
    // The statement follows from the table and the payload's columns alone.
    const std::string sql = schema_text(columns_key("upsert", t.name, columns), [&] {
        std::vector<std::string> key_cols;
        for (auto k : t.key_columns) key_cols.emplace_back(k);
        const std::string insert = fmt::format("INSERT INTO {} ({}) VALUES ({}) ", t.name,
                                               join(quoted_columns_sql(columns), ", "), join(payload_values_sql(columns), ", "));
        const std::string target = join(quoted_columns_sql(key_cols), ", ");
        const std::string sets = join(update_set_sql(t.name, non_key), ", ");
        const std::string differs = join(changed_test_sql(t.name, non_key), " OR ");
        if (non_key.empty()) return insert + "ON CONFLICT DO NOTHING";
        if (t.sync_class == SyncClass::device_owned)
            return fmt::format("{}ON CONFLICT({}) DO UPDATE SET {} WHERE {}\n                 ON CONFLICT DO NOTHING", insert,
                               target, sets, differs);
        return fmt::format(
            "{0}ON CONFLICT({1}) DO UPDATE SET {2}\n                  WHERE ?3 OR excluded.updated_at > {3}.updated_at\n"
            "                    OR (?2 AND excluded.updated_at = {3}.updated_at AND ({4}))\n"
            "                 ON CONFLICT DO NOTHING",
            insert, target, sets, t.name, differs);
    });

    const bool shared_clause = t.sync_class == SyncClass::shared && !non_key.empty();
    bool no_pending = true;
    if (t.sync_class == SyncClass::device_owned) {
        const std::string match = key_match_clause(t.key_columns, "$");
        if (t.name == "segments" && !force) {
            auto incoming = payload_text(cache, "SELECT json_extract(?1,'$.revision_at')", rec.payload);
            if (!incoming) return fail(std::move(incoming.error()));
            auto local = cache.get(fmt::format("SELECT revision_at FROM segments WHERE {}", match));
            if (!local) return fail(std::move(local.error()));
            if (auto st = (*local)->bind(1, rec.payload); !st) return fail(std::move(st.error()));
            auto row = (*local)->step();
            if (!row) return fail(std::move(row.error()));
            std::optional<std::string> local_at;
            if (*row && !(*local)->is_null(0)) local_at = (*local)->text(0);
            if (local_at && incoming->value_or("") < *local_at) return 0u;
            auto owner = payload_text(cache, "SELECT json_extract(?1, '$.device_id')", rec.payload);
            if (!owner) return fail(std::move(owner.error()));
            if (owner->value_or(rec.device_id) == device_id && !(incoming->value_or("") > local_at.value_or(""))) return 0u;
        } else if (!force) {
            auto owner = payload_text(cache, "SELECT json_extract(?1, '$.device_id')", rec.payload);
            if (!owner) return fail(std::move(owner.error()));
            // This device's own rows are never overwritten from outside.
            if (owner->value_or(rec.device_id) == device_id) return 0u;
        }
    } else {
        auto pending = outbox_state_at(cache, t.name, *key, seq_bound);
        if (!pending) return fail(std::move(pending.error()));
        auto incoming = payload_text(cache, "SELECT json_extract(?1, '$.updated_at')", rec.payload);
        if (!incoming) return fail(std::move(incoming.error()));
        if (!force && *pending && (*pending)->deleted && incoming->value_or("") <= (*pending)->stamp) return 0u;
        no_pending = !*pending;
        if (force && shared_clause) {
            // A forced write of the very values the row holds (a receipt of what was sent) would
            // change nothing but rewrite the row's search entry: it counts as written, unrun.
            auto same = same_row_values(cache, t, columns, rec.payload);
            if (!same) return fail(std::move(same.error()));
            if (*same) {
                applied.emplace_back(std::string(t.name), std::move(*key));
                return 1u;
            }
        }
    }
    auto n = run_counted(cache, sql, [&](Statement& s) {
        if (!s.bind(1, rec.payload)) return -1;
        if (!shared_clause) return 1;
        if (!s.bind(2, no_pending) || !s.bind(3, force)) return -1;
        return 3;
    });
    if (!n) return n;
    if (*n > 0) applied.emplace_back(std::string(t.name), std::move(*key));
    return n;
}

// A statement without parameters, prepared once per page.
Status run_cached(StatementCache& cache, const std::string& sql) {
    auto stmt = cache.get(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    return (*stmt)->run();
}

Status clear_rejection(StatementCache& cache, std::string_view table, std::string_view device, int64_t local_id) {
    auto stmt = cache.get("DELETE FROM sync_rejected WHERE table_name=?1 AND device_id=?2 AND local_id=?3");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(table, device, local_id); !st) return st;
    return (*stmt)->run();
}

Status upsert_sync_base(StatementCache& cache, std::string_view table, std::string_view key, int64_t revision,
                        std::string_view payload, std::string_view indent) {
    auto stmt = cache.get(fmt::format("INSERT INTO sync_bases(table_name,key,revision,payload) VALUES(?1,?2,?3,?4)\n{}"
                                      "ON CONFLICT(table_name,key) DO UPDATE SET revision=excluded.revision,payload=excluded.payload",
                                      indent));
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(table, key, revision, payload); !st) return st;
    return (*stmt)->run();
}

// A receipt of exactly the row as it stands: nothing to write. What the full path would still
// do for it happens here: its parked copy and its rejection go, and a shared row with columns
// beyond its key counts as written (the full path finds every value equal and runs nothing).
Result<uint32_t> confirm_unchanged_row(StatementCache& cache, const SyncTable& t, const Record& rec, std::string key,
                                       AppliedKeys& applied) {
    auto parked = cache.get("DELETE FROM sync_parked WHERE table_name = ?1 AND key = ?2");
    if (!parked) return fail(std::move(parked.error()));
    if (auto st = (*parked)->bind_all(t.name, key); !st) return fail(std::move(st.error()));
    if (auto st = (*parked)->run(); !st) return fail(std::move(st.error()));
    if (auto st = clear_rejection(cache, rec.table_name, rec.device_id, rec.local_id); !st) return fail(std::move(st.error()));
    auto columns = cache.columns(t.name);
    if (!columns) return fail(std::move(columns.error()));
    const bool has_values = (*columns)->size() > t.key_columns.size();
    if (t.sync_class != SyncClass::shared || !has_values) return 0u;
    applied.emplace_back(std::string(t.name), std::move(key));
    return 1u;
}

// The numbers the readers of each table accept. A pulled value outside them would make the
// table unreadable on this device (a list that fails to load, a sum that overflows), so the
// record is refused at apply and the rest of the page goes in.
struct NumberRange {
    std::string_view table;
    std::string_view column;
    int64_t min;
    int64_t max;
};

constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();
// Amounts that are summed: far above any real award or price, far below where a sum of every
// row a device could hold overflows.
constexpr int64_t kAmountMax = int64_t{1} << 40;
// The search index keys its rows by 2 * id + kind; larger ids do not fit it.
constexpr int64_t kIdLimit = int64_t{1} << 62;

constexpr NumberRange kNumberRanges[] = {
    {"tasks", "estimate_pomodoros", 0, kU32Max},
    {"task_templates", "estimate_pomodoros", 0, kU32Max},
    {"day_bets", "staked", -kAmountMax, kAmountMax},
    {"day_bets", "goal", 0, kU32Max},
    {"day_bets", "payout", -kAmountMax, kAmountMax},
    {"segments", "planned_secs", 0, kU32Max},
    {"segments", "worked_secs", 0, kU32Max},
    {"detox_sessions", "planned_secs", 0, kU32Max},
    {"meditation_sessions", "planned_secs", 0, kU32Max},
    {"violations", "penalty_xp", -kAmountMax, kAmountMax},
    {"xp_events", "amount", -kAmountMax, kAmountMax},
    {"token_ledger", "delta", -kAmountMax, kAmountMax},
};

bool is_id_member(std::string_view name) { return name == "id" || name.ends_with("_id"); }

// Why the payload's numbers cannot be kept, or nothing.
Result<std::optional<std::string>> pulled_number_problem(StatementCache& cache, std::string_view table,
                                                         std::string_view payload) {
    auto stmt = cache.get("SELECT key, type, atom FROM json_each(?1) WHERE type IN ('integer', 'real')");
    if (!stmt) return fail(std::move(stmt.error()));
    std::optional<std::string> problem;
    if (auto st = (*stmt)->bind(1, payload); !st) return fail(std::move(st.error()));
    auto st = (*stmt)->each_row([&](const Statement& s) {
        if (problem) return;
        const std::string name = s.text(0);
        const bool integer = s.text(1) == "integer";
        const int64_t i = integer ? s.int64(2) : 0;
        const double d = integer ? static_cast<double>(i) : s.real(2);
        const std::string shown = integer ? std::to_string(i) : s.text(2);
        if (is_id_member(name)) {
            if (!integer || i >= kIdLimit || i <= -kIdLimit)
                problem = fmt::format("номер записи вне допустимого на этом устройстве: {} = {}", name, shown);
            return;
        }
        for (const NumberRange& r : kNumberRanges)
            if (r.table == table && r.column == name &&
                (d < static_cast<double>(r.min) || d > static_cast<double>(r.max) || (integer && (i < r.min || i > r.max))))
                problem = fmt::format("значение вне допустимого на этом устройстве: {} = {}", name, shown);
    });
    if (!st) return fail(std::move(st.error()));
    return problem;
}

}  // namespace

bool has_all_key_columns(std::span<const std::string_view> key_columns, std::span<const std::string> columns) {
    if (!key_columns.empty() && columns.empty()) return false;
    return std::all_of(key_columns.begin(), key_columns.end(),
                       [&](std::string_view k) { return std::find(columns.begin(), columns.end(), k) != columns.end(); });
}

Result<uint32_t> upsert_pulled_record(StatementCache& cache, const Record& record, std::string_view device_id,
                                      int64_t seq_bound, AppliedKeys& applied, bool force) {
    const SyncTable* t = find_sync_table(record.table_name);
    if (!t) return 0u;
    auto deletion = payload_is_deletion(cache, record.payload);
    if (!deletion) return fail(std::move(deletion.error()));
    if (*deletion) return apply_deletion(cache, *t, record, force);
    return apply_upsert(cache, *t, record, device_id, seq_bound, applied, force);
}

Result<uint32_t> apply_record_in_savepoint(StatementCache& cache, const Record& record, int64_t revision,
                                           std::string_view device_id, int64_t seq_bound, AppliedKeys& applied) {
    Store& store = cache.store();
    auto deletion = payload_is_deletion(cache, record.payload);
    if (!deletion) return fail(std::move(deletion.error()));
    if (!*deletion) {
        auto problem = pulled_number_problem(cache, record.table_name, record.payload);
        if (!problem) return fail(std::move(problem.error()));
        if (*problem) {
            if (auto st = record_rejection(cache, record, revision, **problem); !st) return fail(std::move(st.error()));
            return 0u;
        }
    }
    if (auto st = run_cached(cache, "SAVEPOINT sync_record"); !st) return fail(std::move(st.error()));
    auto n = upsert_pulled_record(cache, record, device_id, seq_bound, applied, true);
    if (n) {
        if (auto st = run_cached(cache, "RELEASE sync_record"); !st) return fail(std::move(st.error()));
        if (auto st = clear_rejection(cache, record.table_name, record.device_id, record.local_id); !st)
            return fail(std::move(st.error()));
        return n;
    }
    // A full disk or an I/O failure is the page's, not this record's: it is answered as it is, and
    // SQLite may already have ended the transaction (and the savepoint with it).
    const int primary = n.error().kind == StorageError::Kind::Sqlite ? (n.error().code & 0xff) : SQLITE_OK;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_CORRUPT ||
        sqlite3_get_autocommit(store.handle()) != 0)
        return fail(std::move(n.error()));
    if (auto st = store.exec("ROLLBACK TO sync_record; RELEASE sync_record"); !st) return fail(std::move(n.error()));
    if (auto st = record_rejection(cache, record, revision, n.error().text()); !st) return fail(std::move(st.error()));
    return 0u;
}

Result<ApplyOutcome> apply_versioned_records(Store& store, std::span<const VersionedRecord> records,
                                             std::optional<int64_t> acknowledged_seq,
                                             std::optional<std::string_view> pull_cursor) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (auto st = store.exec("PRAGMA defer_foreign_keys=ON; INSERT INTO sync_quiet(why) VALUES('revision');"); !st)
        return fail(std::move(st.error()));
    if (acknowledged_seq) {
        if (auto n = store.execute("DELETE FROM sync_outbox WHERE seq <= ?1", *acknowledged_seq); !n) return fail(std::move(n.error()));
        if (auto st = store.exec("DELETE FROM sync_change_bases WHERE NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE "
                                 "o.table_name=sync_change_bases.table_name AND o.key=sync_change_bases.key)");
            !st)
            return fail(std::move(st.error()));
    }
    auto mark = store.query_value<int64_t>("SELECT COALESCE(MAX(seq),0) FROM sync_outbox");
    if (!mark) return fail(std::move(mark.error()));
    const int64_t queue_mark = mark->value_or(0);
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));

    StatementCache cache(store);
    ApplyOutcome out;
    for (const VersionedRecord& v : records) {
        Record rec = v.record;
        if (!is_synced_table(rec.table_name)) {
            if (auto st = record_rejection(cache, rec, v.revision, kUnknownTableError); !st) return fail(std::move(st.error()));
            continue;
        }
        auto deletion = payload_is_deletion(cache, rec.payload);
        Result<std::string> key = deletion ? payload_key_text(cache, rec.table_name, rec.payload, *deletion ? "$.__deleted.key" : "$")
                                           : Result<std::string>(fail(deletion.error()));
        if (!key) {
            if (auto st = record_rejection(cache, rec, v.revision, key.error().text()); !st) return fail(std::move(st.error()));
            continue;
        }
        auto base = cache.get("SELECT revision FROM sync_bases WHERE table_name=?1 AND key=?2");
        if (!base) return fail(std::move(base.error()));
        if (auto st = (*base)->bind_all(rec.table_name, *key); !st) return fail(std::move(st.error()));
        auto has_base = (*base)->step();
        if (!has_base) return fail(std::move(has_base.error()));
        std::optional<int64_t> base_revision;
        if (*has_base) base_revision = (*base)->int64(0);
        // A version already held is skipped, unless its row was refused and waits to be retried.
        if (base_revision && *base_revision >= v.revision) {
            auto rejected =
                cache.get("SELECT EXISTS(SELECT 1 FROM sync_rejected WHERE table_name=?1 AND device_id=?2 AND local_id=?3)");
            if (!rejected) return fail(std::move(rejected.error()));
            if (auto st = (*rejected)->bind_all(rec.table_name, rec.device_id, rec.local_id); !st)
                return fail(std::move(st.error()));
            if (auto st = (*rejected)->step(); !st) return fail(std::move(st.error()));
            if ((*rejected)->int64(0) == 0) continue;
        }
        // Read only for a record that is not already known: a page of echoes skips it.
        auto local = read_row_record(cache, rec.table_name, *key);
        if (!local) return fail(std::move(local.error()));
        std::optional<std::string> local_payload;
        if (*local) local_payload = (*local)->record.payload;

        // The received payload is the new base whatever is written; revision 0 is no version.
        auto write_base = [&]() -> Status {
            if (v.revision == 0) return {};
            return upsert_sync_base(cache, rec.table_name, *key, v.revision, v.record.payload, "                    ");
        };
        auto pending = outbox_state_at(cache, rec.table_name, *key, queue_mark);
        if (!pending) return fail(std::move(pending.error()));
        if (*pending && (*pending)->deleted) {
            if (auto st = write_base(); !st) return fail(std::move(st.error()));
            continue;
        }
        if (*pending) {
            auto again = read_row_record(cache, rec.table_name, *key);
            if (!again) return fail(std::move(again.error()));
            if (*again) {
                auto change = cache.get("SELECT payload FROM sync_change_bases WHERE table_name=?1 AND key=?2");
                if (!change) return fail(std::move(change.error()));
                if (auto st = (*change)->bind_all(rec.table_name, *key); !st) return fail(std::move(st.error()));
                auto has = (*change)->step();
                if (!has) return fail(std::move(has.error()));
                std::optional<std::string> change_payload;
                if (*has) change_payload = (*change)->get<std::optional<std::string>>(0);
                auto merged = merge_payloads(change_payload ? std::optional<std::string_view>(*change_payload) : std::nullopt,
                                             rec.payload, (*again)->record.payload);
                if (!merged) return fail(std::move(merged.error()));
                rec.payload = std::move(*merged);
            }
        }
        // Settings take the full path, which leaves the device's own ones alone.
        const bool unchanged = !*pending && local_payload && rec.payload == *local_payload && rec.table_name != "settings";
        auto n = unchanged ? confirm_unchanged_row(cache, *find_sync_table(rec.table_name), rec, *key, out.touched)
                           : apply_record_in_savepoint(cache, rec, v.revision, *device, queue_mark, out.touched);
        if (!n) return fail(std::move(n.error()));
        // A record equal to the local row (a receipt of what was sent) is not counted as
        // received; every row written still has its days counted again.
        const bool changed = !unchanged && (!local_payload || payloads_differ(rec.payload, *local_payload));
        if (changed) out.received += *n;
        if (*n != 0) {
            if (local_payload) out.stats.emplace_back(rec.table_name, *local_payload);
            out.stats.emplace_back(rec.table_name, rec.payload);
        }
        if (v.revision != 0)
            if (auto st = upsert_sync_base(cache, rec.table_name, *key, v.revision, v.record.payload, "            "); !st)
                return fail(std::move(st.error()));
    }

    auto released = release_parked_rows(cache, *device, queue_mark, out.touched);
    if (!released) return fail(std::move(released.error()));
    out.received += *released;
    if (auto st = park_orphan_rows(cache, out.touched); !st) return fail(std::move(st.error()));
    if (auto n = store.execute("DELETE FROM sync_outbox WHERE seq>?1", queue_mark); !n) return fail(std::move(n.error()));
    if (auto st = store.exec("DELETE FROM sync_quiet"); !st) return fail(std::move(st.error()));
    if (pull_cursor)
        if (auto st = set_setting(store, "sync_pull_cursor", *pull_cursor); !st) return fail(std::move(st.error()));
    for (const auto& [table, payload] : out.stats) {
        auto stmt = cache.get("INSERT INTO sync_stats_pending(table_name,payload) VALUES(?1,?2)");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(table, payload); !st) return fail(std::move(st.error()));
        if (auto st = (*stmt)->run(); !st) return fail(std::move(st.error()));
    }
    auto rejected = count_rejected(store);
    if (!rejected) return fail(std::move(rejected.error()));
    out.rejected = *rejected;
    if (auto st = tx->commit(); !st) return fail(std::move(st.error()));
    return out;
}

}  // namespace orvane::storage
