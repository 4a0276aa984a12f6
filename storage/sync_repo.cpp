#include "storage/sync_repo.hpp"

#include <fmt/format.h>

#include "core/hash.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kById[] = {"id"};
constexpr std::string_view kHabitMarkKey[] = {"habit_id", "date"};
constexpr std::string_view kDayBetKey[] = {"date"};
constexpr std::string_view kSettingKey[] = {"key"};
constexpr std::string_view kGuestKey[] = {"segment_id"};

constexpr std::string_view kIntervalDisposable =
    "NOT (segment_id IS NOT NULL AND is_idle = 0\n                  AND unixepoch(ended_at) - unixepoch(started_at) >= 300)";

constexpr auto kShared = SyncClass::shared;
constexpr auto kOwned = SyncClass::device_owned;

constexpr SyncTable kSyncTables[] = {
    {"task_lists", kById, false, kShared, "updated_at", "0"},
    {"task_templates", kById, true, kShared, "updated_at", "0"},
    {"tasks", kById, false, kShared, "updated_at", "0"},
    {"task_instances", kById, true, kShared, "updated_at", "0"},
    {"task_steps", kById, false, kShared, "updated_at", "0"},
    {"notes", kById, false, kShared, "updated_at", "0"},
    {"habits", kById, false, kShared, "updated_at", "0"},
    {"habit_marks", kHabitMarkKey, false, kShared, "updated_at", "0"},
    {"day_bets", kDayBetKey, false, kShared, "updated_at", "0"},
    {"settings", kSettingKey, false, kShared, "updated_at", "0"},
    {"segments", kById, false, kOwned, "coalesce(revision_at,ended_at)", "0"},
    {"session_annotations", kById, true, kShared, "updated_at", "0"},
    {"activity_intervals", kById, false, kOwned, "ended_at", kIntervalDisposable},
    {"violations", kById, false, kOwned, "ts", "0"},
    {"guests", kGuestKey, false, kOwned, "seen_at", "0"},
    {"detox_sessions", kById, false, kOwned, "ended_at", "0"},
    {"meditation_sessions", kById, false, kOwned, "ended_at", "0"},
    {"xp_events", kById, false, kOwned, "ts", "0"},
    {"token_ledger", kById, false, kOwned, "ts", "0"},
};
static_assert(std::size(kSyncTables) == 19);

constexpr std::string_view kLive =
    "WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)";

std::string revision_trigger(const SyncTable& t, std::string_view timing, std::string_view op,
                             const std::string& key, std::string_view payload) {
    const std::string name = fmt::format("{}_revision_{}", t.name, op == "UPDATE" ? "update" : op == "DELETE" ? "delete" : "insert");
    const std::string_view pad = "\n                ";  // 16 blanks
    return fmt::format(
        "DROP TRIGGER IF EXISTS {0}; CREATE TRIGGER {0} {1} {2} ON {3}{4}{5}"
        "{4}BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)"
        "{4}VALUES('{3}',{6},COALESCE((SELECT revision FROM sync_bases WHERE table_name='{3}' AND key={6}),0),{7})"
        "{4}ON CONFLICT(table_name,key) DO NOTHING; END;",
        name, timing, op, t.name, pad, kLive, key, payload);
}

std::string workflow_trigger(const SyncTable& t, std::string_view op, std::string_view device, const std::string& key,
                             std::string_view stamp, int deleted) {
    const std::string name = fmt::format("{}_workflow_{}", t.name, op == "UPDATE" ? "update" : op == "DELETE" ? "delete" : "insert");
    const std::string_view pad = "\n                    ";  // 20 blanks
    return fmt::format(
        "DROP TRIGGER IF EXISTS {0}; CREATE TRIGGER {0} AFTER {1} ON {2}{3}{4}"
        "{3}BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('{2}',{5},{6},{7},{8}); END;",
        name, op, t.name, pad, kLive, device, key, stamp, deleted);
}

// The batches that drop and re-create the table's triggers, in the order they run.
Status table_trigger_batches(Store& store, const SyncTable& t, std::vector<std::string>& out) {
    const std::string old_key = old_key_object_sql(t.key_columns);
    const std::string new_key = new_key_object_sql(t.key_columns);
    auto columns = table_columns(store, t.name);
    if (!columns) return fail(std::move(columns.error()));
    const std::string payload = payload_expression(*columns, "OLD.", ",");
    out.push_back(revision_trigger(t, "BEFORE", "UPDATE", old_key, payload));
    out.push_back(revision_trigger(t, "BEFORE", "DELETE", old_key, payload));
    out.push_back(revision_trigger(t, "AFTER", "INSERT", new_key, "NULL"));
    if (!t.workflow) return {};
    out.push_back(workflow_trigger(t, "INSERT", "NEW.device_id", new_key, "NEW.updated_at", 0));
    out.push_back(workflow_trigger(t, "UPDATE", "NEW.device_id", new_key, "NEW.updated_at", 0));
    out.push_back(workflow_trigger(t, "DELETE", "OLD.device_id", old_key, "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')", 1));
    return {};
}

// Whether the file already holds every trigger with the text its batch would create. The
// schema of a current file is the same after every open, so most opens write nothing.
Result<bool> triggers_as_built(Store& store, const std::vector<std::string>& batches) {
    auto stored = store.prepare("SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1");
    if (!stored) return fail(std::move(stored.error()));
    constexpr std::string_view kCreate = "CREATE TRIGGER ";
    for (const auto& batch : batches) {
        const size_t at = batch.find(kCreate);
        if (at == std::string::npos) return false;
        std::string_view create = std::string_view(batch).substr(at);
        if (create.ends_with(';')) create.remove_suffix(1);
        const std::string_view rest = create.substr(kCreate.size());
        stored->reset();
        if (auto st = stored->bind(1, rest.substr(0, rest.find(' '))); !st) return fail(std::move(st.error()));
        auto row = stored->step();
        if (!row) return fail(std::move(row.error()));
        if (!*row || stored->text_view(0) != create) return false;
    }
    return true;
}

}  // namespace

std::span<const SyncTable> sync_tables() { return kSyncTables; }

size_t sync_table_rank(std::string_view table) {
    for (size_t i = 0; i < std::size(kSyncTables); ++i)
        if (kSyncTables[i].name == table) return i;
    return std::size(kSyncTables);
}

bool is_synced_table(std::string_view table) { return find_sync_table(table) != nullptr; }

const SyncTable* find_sync_table(std::string_view table) {
    size_t rank = sync_table_rank(table);
    return rank < std::size(kSyncTables) ? &kSyncTables[rank] : nullptr;
}

bool is_keyed_by_id(std::string_view table) {
    const SyncTable* t = find_sync_table(table);
    return !t || (t->key_columns.size() == 1 && t->key_columns[0] == "id");
}

bool is_device_owned(std::string_view table) {
    const SyncTable* t = find_sync_table(table);
    return t && t->sync_class == SyncClass::device_owned;
}

std::pair<std::string, int64_t> outbox_key_fingerprint(std::string_view table, std::span<const std::string> key_values,
                                                       std::string_view device_id, int64_t local_id) {
    if (is_keyed_by_id(table)) return {std::string(device_id), local_id};
    uint64_t h = core::kFnvOffset;
    for (size_t i = 0; i < key_values.size(); ++i) {
        if (i) h = core::fnv1a64_update(h, "\x1f");
        h = core::fnv1a64_update(h, key_values[i]);
    }
    return {std::string(), static_cast<int64_t>(h)};
}

std::string key_expression(std::span<const std::string_view> key_columns, std::string_view prefix) {
    std::vector<std::string> names(key_columns.begin(), key_columns.end());
    return payload_expression(names, prefix, ", ");
}

std::string payload_expression(std::span<const std::string> columns, std::string_view prefix, std::string_view sep) {
    std::string out = "json_object(";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += sep;
        out += fmt::format("'{}'{}{}{}", columns[i], sep, prefix, quote_identifier(columns[i]));
    }
    return out + ")";
}

std::string old_key_object_sql(std::span<const std::string_view> key_columns) { return key_expression(key_columns, "OLD."); }
std::string new_key_object_sql(std::span<const std::string_view> key_columns) { return key_expression(key_columns, "NEW."); }

std::string key_match_clause(std::span<const std::string_view> key_columns, std::string_view path) {
    std::string out;
    for (size_t i = 0; i < key_columns.size(); ++i) {
        if (i) out += " AND ";
        out += fmt::format("{} = json_extract(?1, '{}.{}')", quote_identifier(key_columns[i]), path, key_columns[i]);
    }
    return out;
}

std::string local_only_settings_clause() {
    std::string out = "key NOT IN (";
    for (size_t i = 0; i < kLocalOnlySettingKeys.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("'{}'", kLocalOnlySettingKeys[i]);
    }
    return out + ")";
}

std::vector<std::string> quoted_columns_sql(std::span<const std::string> columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(quote_identifier(c));
    return out;
}

std::vector<std::string> payload_values_sql(std::span<const std::string> columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(fmt::format("json_extract(?1, '$.{}')", c));
    return out;
}

std::vector<std::string> update_set_sql(std::string_view table, std::span<const std::string> columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) {
        if (table == "segments" && c == "previous_versions")
            out.push_back(
                "previous_versions = (SELECT json_group_array(json(value)) FROM (\n"
                "                SELECT value FROM json_each(segments.previous_versions) UNION\n"
                "                SELECT value FROM json_each(excluded.previous_versions)))");
        else
            out.push_back(fmt::format("{0} = excluded.{0}", quote_identifier(c)));
    }
    return out;
}

std::vector<std::string> changed_test_sql(std::string_view table, std::span<const std::string> columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(fmt::format("excluded.{0} IS NOT {1}.{0}", quote_identifier(c), table));
    return out;
}

std::string join(std::span<const std::string> parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

Result<std::vector<std::string>> table_columns(Store& store, std::string_view table) {
    // Only fixed table names reach the statement text.
    const SyncTable* t = find_sync_table(table);
    if (!t) return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, fmt::format("not a synchronised table: {}", table)));
    std::vector<std::string> names;
    auto st = store.for_each(fmt::format("SELECT name FROM pragma_table_info('{}')", t->name),
                             [&](const Statement& s) -> Status {
                                 std::string name = s.text(0);
                                 if (!is_plain_identifier(name))
                                     return fail(StorageError::sqlite(
                                         1, fmt::format("column of {} with a name that is not a plain identifier", t->name)));
                                 names.push_back(std::move(name));
                                 return {};
                             });
    if (!st) return fail(std::move(st.error()));
    return names;
}

Result<std::string> row_payload_sql(Store& store, std::string_view table) {
    auto columns = table_columns(store, table);
    if (!columns) return fail(std::move(columns.error()));
    return payload_expression(*columns, "", ", ");
}

Status build_sync_triggers(Store& store) {
    std::vector<std::string> batches;
    for (const auto& t : kSyncTables)
        if (auto st = table_trigger_batches(store, t, batches); !st) return st;
    if (auto same = triggers_as_built(store, batches); same && *same) return {};
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    for (const auto& sql : batches)
        if (auto st = store.exec(sql); !st) return st;  // the guard rolls back
    return tx->commit();
}

}  // namespace orvane::storage
