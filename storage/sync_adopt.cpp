// Taking over rows made before this device had its id band: rows without a device get this one,
// and this device's small ids move into its band with every reference following, in one
// transaction with the sync triggers quiet and foreign keys checked at the commit.
#include <fmt/format.h>

#include <tuple>

#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kRenumbered[] = {
    "task_lists", "tasks", "notes", "habits", "segments", "activity_intervals", "violations", "xp_events", "token_ledger",
};

struct Reference {
    std::string_view table;
    std::string_view column;
    std::string_view target;
    std::string_view extra;
};

// Every column that holds an id of a renumbered table; the last three are the workflow tables'.
constexpr Reference kReferences[] = {
    {"tasks", "list_id", "task_lists", ""},
    {"task_steps", "task_id", "tasks", ""},
    {"notes", "list_id", "task_lists", ""},
    {"notes", "task_id", "tasks", ""},
    {"segments", "task_id", "tasks", ""},
    {"habit_marks", "habit_id", "habits", ""},
    {"activity_intervals", "segment_id", "segments", ""},
    {"violations", "segment_id", "segments", ""},
    {"guests", "segment_id", "segments", ""},
    {"xp_events", "ref_id", "segments", "device_id = ?1 AND reason IN ('focus', 'boost', 'xp_boost')"},
    {"xp_events", "ref_id", "tasks", "device_id = ?1 AND reason = 'task'"},
    {"xp_events", "ref_id", "habits", "device_id = ?1 AND (reason = 'habit' OR substr(reason, 1, 6) = 'habit:')"},
    {"token_ledger", "ref_id", "segments", "device_id = ?1 AND reason = 'focus_clean'"},
    {"task_templates", "list_id", "task_lists", ""},
    {"task_instances", "task_id", "tasks", ""},
    {"session_annotations", "id", "segments", ""},
};

// Ids kept inside settings values: the timer's task and the saved task views' list.
struct JsonReference {
    std::string_view key_condition;
    std::string_view path;
    std::string_view target;
};
constexpr JsonReference kJsonReferences[] = {
    {"key = 'machine_state'", "$.sticky_task", "tasks"},
    {"key = 'machine_state'", "$.current.task_id", "tasks"},
    {"substr(key, 1, 15) = 'workspace_view_'", "$.filters.list_id", "task_lists"},
};

constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

bool is_unset_device(std::string_view id) { return id.find_first_not_of('0') == std::string_view::npos; }

// The workflow tables' generated triggers are silent under 'adopt', so their renumbered rows
// are queued here (the other tables' schema triggers queue theirs).
Status queue_workflow_rows(Store& store) {
    const std::string sql = fmt::format(
        "INSERT INTO sync_outbox (table_name, device_id, key, stamp, deleted)\n"
        "SELECT 'task_templates', device_id, json_object('id', id), updated_at, 0 FROM task_templates\n"
        "WHERE list_id IN (SELECT old FROM temp.sync_renumber WHERE tbl = 'task_lists') ORDER BY rowid;\n"
        "INSERT INTO sync_outbox (table_name, device_id, key, stamp, deleted)\n"
        "SELECT 'task_instances', device_id, json_object('id', id), updated_at, 0 FROM task_instances\n"
        "WHERE task_id IN (SELECT old FROM temp.sync_renumber WHERE tbl = 'tasks') ORDER BY rowid;\n"
        "INSERT INTO sync_outbox (table_name, device_id, key, stamp, deleted)\n"
        "SELECT 'session_annotations', a.device_id, json_object('id', a.id), {0}, 1\n"
        "FROM session_annotations a JOIN temp.sync_renumber r ON r.tbl = 'segments' AND r.old = a.id ORDER BY a.rowid;\n"
        "INSERT INTO sync_outbox (table_name, device_id, key, stamp, deleted)\n"
        "SELECT 'session_annotations', a.device_id, json_object('id', r.new), a.updated_at, 0\n"
        "FROM session_annotations a JOIN temp.sync_renumber r ON r.tbl = 'segments' AND r.old = a.id ORDER BY a.rowid;",
        kNow);
    return store.exec(sql);
}

}  // namespace

Result<uint32_t> adopt_local_rows(Store& store, std::string_view device_id) {
    if (is_unset_device(device_id)) return 0u;
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (auto st = store.exec("PRAGMA defer_foreign_keys = ON;\n         INSERT INTO sync_quiet (why) VALUES ('adopt');"); !st)
        return fail(std::move(st.error()));
    for (const SyncTable& t : sync_tables())
        if (auto n = store.execute(fmt::format("UPDATE {} SET device_id = ?1 WHERE device_id IN ('', '0000000000000000')", t.name),
                                   device_id);
            !n)
            return fail(std::move(n.error()));
    if (auto st = store.exec("CREATE TEMP TABLE IF NOT EXISTS sync_renumber (\n"
                             "             tbl TEXT NOT NULL, old INTEGER NOT NULL, new INTEGER NOT NULL,\n"
                             "             PRIMARY KEY (tbl, old)\n"
                             "         );\n"
                             "         DELETE FROM temp.sync_renumber;");
        !st)
        return fail(std::move(st.error()));

    uint32_t total = 0;
    for (std::string_view t : kRenumbered) {
        auto next = next_id(store, t, device_id);
        if (!next) return fail(std::move(next.error()));
        auto n = store.execute(fmt::format("INSERT INTO temp.sync_renumber (tbl, old, new)\n"
                                           "                 SELECT '{0}', id, ?3 + row_number() OVER (ORDER BY id)\n"
                                           "                 FROM {0} WHERE device_id = ?1 AND id < ?2",
                                           t),
                               device_id, kBandSize, *next - 1);
        if (!n) return fail(std::move(n.error()));
        total += static_cast<uint32_t>(*n);
    }

    if (total > 0) {
        auto on = sync_is_on(store);
        if (!on) return fail(std::move(on.error()));
        if (*on)
            if (auto st = queue_workflow_rows(store); !st) return fail(std::move(st.error()));
        for (const Reference& r : kReferences) {
            const std::string sql =
                fmt::format("UPDATE {0} SET {1} = (\n"
                            "                 SELECT new FROM temp.sync_renumber WHERE tbl = '{2}' AND old = {0}.{1})\n"
                            "             WHERE {1} IN (SELECT old FROM temp.sync_renumber WHERE tbl = '{2}'){3}",
                            r.table, r.column, r.target, r.extra.empty() ? "" : fmt::format(" AND {}", r.extra));
            auto n = r.extra.find("?1") != std::string_view::npos ? store.execute(sql, device_id) : store.execute(sql);
            if (!n) return fail(std::move(n.error()));
        }
        // A search row moves with its record, to the rowid the triggers address it by (2 × id
        // for a task, 2 × id + 1 for a note): left behind, a later edit or deletion of the
        // record would miss it and leave a stale hit.
        for (const auto& [target, kind, odd] : {std::tuple{"tasks", "task", ""}, std::tuple{"notes", "note", " + 1"}}) {
            const std::string sql = fmt::format(
                "UPDATE OR REPLACE search SET (rowid, ref_id) = (\n"
                "                 SELECT 2 * new{2}, new FROM temp.sync_renumber WHERE tbl = '{0}' AND old = search.ref_id)\n"
                "             WHERE ref_id IN (SELECT old FROM temp.sync_renumber WHERE tbl = '{0}') AND kind = '{1}'",
                target, kind, odd);
            if (auto n = store.execute(sql); !n) return fail(std::move(n.error()));
        }
        for (const JsonReference& r : kJsonReferences) {
            const std::string sql = fmt::format(
                "UPDATE settings SET value = json_set(value, '{1}', (\n"
                "    SELECT new FROM temp.sync_renumber WHERE tbl = '{2}' AND old = json_extract(settings.value, '{1}')))\n"
                "WHERE {0} AND CASE WHEN json_valid(value) THEN json_type(value, '{1}') = 'integer'\n"
                "  AND json_extract(value, '{1}') IN (SELECT old FROM temp.sync_renumber WHERE tbl = '{2}') ELSE 0 END",
                r.key_condition, r.path, r.target);
            if (auto n = store.execute(sql); !n) return fail(std::move(n.error()));
        }
        for (std::string_view t : kRenumbered) {
            auto n = store.execute(fmt::format("UPDATE {0} SET id = (\n"
                                               "                     SELECT new FROM temp.sync_renumber WHERE tbl = '{0}' AND old = {0}.id)\n"
                                               "                 WHERE id IN (SELECT old FROM temp.sync_renumber WHERE tbl = '{0}')",
                                               t));
            if (!n) return fail(std::move(n.error()));
        }
        if (auto st = store.exec("DELETE FROM temp.sync_renumber"); !st) return fail(std::move(st.error()));
    }
    if (auto st = store.exec("DELETE FROM sync_quiet"); !st) return fail(std::move(st.error()));
    if (auto st = tx->commit(); !st) return fail(std::move(st.error()));
    return total;
}

}  // namespace orvane::storage
