// Opening a profile database: folders, connection settings, schema, device id, search index.
#include <string>
#include <system_error>

#include "storage/list_indexes.hpp"
#include "storage/schema.hpp"
#include "storage/search_index.hpp"
#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

namespace {

// Lookup indexes that no schema script makes but the day counts need: without this one the
// focus-minutes-in-long-intervals sum reads the whole activity table for every day.
// The notes one keeps a task's deletion (its notes are let go) and the counts of the search-index
// check off the whole notes table. The origin ones keep the day's and the lifetime's thought
// counts off the note bodies; the segment ones let the lifetime counters and the focus runs read
// a slim index in order instead of the table; the ledger one serves the purchases by reason and
// the balance. Indexes change no data, so they are made at every open rather than by a new
// script.
constexpr std::string_view kLookupIndexesBefore =
    "CREATE INDEX IF NOT EXISTS idx_activity_segment ON activity_intervals(segment_id);"
    "CREATE INDEX IF NOT EXISTS idx_notes_task ON notes(task_id);"
    "CREATE INDEX IF NOT EXISTS idx_notes_origin_created ON notes(origin, created_at);"
    "CREATE INDEX IF NOT EXISTS idx_notes_origin_triaged ON notes(origin, triaged_at);"
    "CREATE INDEX IF NOT EXISTS idx_segments_kind_outcome ON segments(kind, outcome, started_at, task_id);"
    "CREATE INDEX IF NOT EXISTS idx_segments_device_started ON segments(device_id, started_at, kind, outcome, ended_at);"
    "CREATE INDEX IF NOT EXISTS idx_tokens_reason ON token_ledger(reason, delta);"
    // The balance and the lifetime sums read only the deltas: a narrow index to scan.
    "CREATE INDEX IF NOT EXISTS idx_tokens_delta ON token_ledger(delta);"
    // The open list's own indexes (list_indexes.hpp) come here, after the narrower one they
    // replace is gone.
    "DROP INDEX IF EXISTS idx_tasks_status_position";
constexpr std::string_view kLookupIndexesAfter =
    // The watcher asks for due reminders every second; only the few waiting ones are indexed.
    "CREATE INDEX IF NOT EXISTS idx_tasks_remind ON tasks(remind_at) WHERE remind_at IS NOT NULL AND reminded_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_notes_remind ON notes(remind_at) WHERE remind_at IS NOT NULL AND reminded_at IS NULL;"
    // The phone journal: one phone's sessions newest first, its completed days, the phones
    // themselves, and each session's rewards on both ledgers without reading the others.
    "CREATE INDEX IF NOT EXISTS idx_detox_device_ended ON detox_sessions(device_id, ended_at, outcome);"
    "CREATE INDEX IF NOT EXISTS idx_xp_detox ON xp_events(device_id, ref_id, amount) WHERE reason = 'detox';"
    "CREATE INDEX IF NOT EXISTS idx_tokens_detox ON token_ledger(device_id, ref_id, delta) WHERE reason = 'detox'";

// Every lookup index in the order they have always been made.
const std::string& lookup_indexes_sql() {
    static const std::string sql = [] {
        std::string out(kLookupIndexesBefore);
        constexpr std::string_view kCreate = "CREATE INDEX ";
        for (const NamedIndex& index : kOpenListIndexes)
            out += ";CREATE INDEX IF NOT EXISTS " + std::string(index.sql.substr(kCreate.size()));
        out += ';';
        out += kLookupIndexesAfter;
        return out;
    }();
    return sql;
}

}  // namespace

Result<Store> open_store(const std::filesystem::path& path) {
    if (path.empty()) return fail(StorageError::sqlite(14 /* SQLITE_CANTOPEN */, "unable to open database file: empty path"));
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec) return fail(StorageError::io(ec.message()));
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return fail(StorageError::io(ec.message()));
    }
    auto store = Store::open_connection(file);
    if (!store) return store;
    // Before the journal mode, which already writes to the file.
    if (auto st = refuse_foreign_file(*store); !st) return fail(std::move(st.error()));
    // The journal mode cannot change inside a transaction, so it comes first; the mode name
    // SQLite answers with is not examined.
    if (auto r = store->query_value<std::string>("PRAGMA journal_mode = WAL"); !r) return fail(std::move(r.error()));
    // An answered write must outlive a power cut. In WAL mode NORMAL syncs the log only at a
    // checkpoint, so the last commits could vanish; FULL syncs it at every commit. Set here, as
    // builds of SQLite differ in their default for WAL.
    if (auto st = store->exec("PRAGMA synchronous = FULL"); !st) return fail(std::move(st.error()));
    if (auto st = store->exec("PRAGMA foreign_keys = ON"); !st) return fail(std::move(st.error()));
    // The guest and detox reads build temporary b-trees; keep them off the disk.
    if (auto st = store->exec("PRAGMA temp_store = MEMORY"); !st) return fail(std::move(st.error()));
    if (auto r = run_migrations(*store); !r) return fail(std::move(r.error()));
    // A file written by a newer version keeps its own schema.
    auto version = read_user_version(*store);
    if (!version) return fail(std::move(version.error()));
    if (*version == kSchemaVersion) {
        if (auto st = store->exec(lookup_indexes_sql()); !st) return fail(std::move(st.error()));
        // Like the check below, a search table that cannot be mended never stops the open.
        (void)mend_search_schema(*store);
    }
    if (auto id = ensure_device_id(*store); !id) return fail(std::move(id.error()));
    // A broken index never keeps the profile from opening.
    (void)check_search_index(*store);
    return store;
}

}  // namespace orvane::storage
