// The sync repository: the synchronised tables, their keys, and the triggers generated from the
// live columns that capture change bases (all 19 tables) and queue the workflow tables' changes;
// the row queries and statement builders every sync operation shares; the push batch with its
// revision bases; sync on and off; taking over rows made before this device had its id band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/store.hpp"

namespace orvane::storage {

enum class SyncClass { shared, device_owned };

struct SyncTable {
    std::string_view name;
    std::span<const std::string_view> key_columns;
    // Queued by generated triggers, since the schema gives them no outbox triggers.
    bool workflow = false;
    SyncClass sync_class = SyncClass::shared;
    // The SQL read as a record's `updated_at`.
    std::string_view change_time = "updated_at";
    // The SQL read as the record's disposable flag ("0" for every table but one).
    std::string_view disposable = "0";
};

// The 19 synchronised tables, parents first: the order of push batches and of trigger building.
std::span<const SyncTable> sync_tables();
// Rank in that order; 19 for any other name (compared byte for byte).
size_t sync_table_rank(std::string_view table);
bool is_synced_table(std::string_view table);
// nullptr for a table outside the list.
const SyncTable* find_sync_table(std::string_view table);
// True unless the table's key is something other than the single column `id`.
bool is_keyed_by_id(std::string_view table);
bool is_device_owned(std::string_view table);

// ---- records as they travel ----

struct Record {
    std::string table_name;
    std::string device_id;
    int64_t local_id = 0;
    std::string updated_at;
    std::string payload;
    bool disposable = false;
    bool operator==(const Record&) const = default;
};

struct VersionedRecord {
    int64_t revision = 0;
    Record record;
    bool operator==(const VersionedRecord&) const = default;
};

struct PushRecord {
    Record record;
    std::string mutation_id;
    int64_t base_revision = 0;
    std::optional<std::string> base_payload;
    bool operator==(const PushRecord&) const = default;
};

// The (device_id, local_id) a row travels under: the given pair for tables keyed by `id`; for
// the other four an empty device id and the FNV-1a-64 of the key values joined with 0x1F, its
// 64 bits kept unchanged in the signed value.
std::pair<std::string, int64_t> outbox_key_fingerprint(std::string_view table, std::span<const std::string> key_values,
                                                       std::string_view device_id, int64_t local_id);

// ---- statement builders (names only from the registry and pragma_table_info) ----

// json_object('c1', <prefix>"c1", 'c2', <prefix>"c2") with `sep` between every item; the
// triggers use ("OLD.", ", ") for keys and ("OLD.", ",") for payloads, live rows ("", ", ").
std::string key_expression(std::span<const std::string_view> key_columns, std::string_view prefix);
std::string payload_expression(std::span<const std::string> columns, std::string_view prefix, std::string_view sep);
// json_object('c1', OLD."c1", ...) and the same with NEW.
std::string old_key_object_sql(std::span<const std::string_view> key_columns);
std::string new_key_object_sql(std::span<const std::string_view> key_columns);
// "c1" = json_extract(?1, '<path>.c1') AND ...
std::string key_match_clause(std::span<const std::string_view> key_columns, std::string_view path);
// key NOT IN ('device_id', ..., 'xp_v2_backfill')
std::string local_only_settings_clause();
// Builders of the apply statement: one text per name, the caller joins.
std::vector<std::string> quoted_columns_sql(std::span<const std::string> columns);
std::vector<std::string> payload_values_sql(std::span<const std::string> columns);
std::vector<std::string> update_set_sql(std::string_view table, std::span<const std::string> columns);
std::vector<std::string> changed_test_sql(std::string_view table, std::span<const std::string> columns);
std::string join(std::span<const std::string> parts, std::string_view sep);

// Column names in declaration order. Every name must be a plain identifier
// ([A-Za-z_][A-Za-z0-9_]*), since callers put them into statement text (quoted); a file whose
// table has another name fails here. The table must be one of the synchronised tables.
Result<std::vector<std::string>> table_columns(Store& store, std::string_view table);
// json_object('c1', "c1", ...) over every column of the table.
Result<std::string> row_payload_sql(Store& store, std::string_view table);

// Drops and re-creates the 66 generated triggers in one transaction: for every synchronised table
// `<table>_revision_update`, `_delete` (BEFORE) and `_insert` (AFTER), and on the three workflow
// tables `<table>_workflow_insert`, `_update`, `_delete`. All or none change.
Status build_sync_triggers(Store& store);

// ---- row queries ----

// Prepared statements kept for one call, keyed by their text: a batch of 500 records reuses
// a handful of texts.
class StatementCache {
public:
    explicit StatementCache(Store& store) : store_(&store) {}
    // The statement, reset and cleared, ready to bind.
    Result<Statement*> get(const std::string& sql);
    Result<const std::vector<std::string>*> columns(std::string_view table);
    Store& store() { return *store_; }

private:
    Store* store_;
    // Deques: handing out a new entry never moves one already handed out.
    std::deque<std::pair<std::string, Statement>> statements_;
    std::deque<std::pair<std::string, std::vector<std::string>>> columns_;
};

struct RowRecord {
    Record record;
    // The row's own device_id column (also where the identity's device id is empty).
    std::string owner_device_id;
};

// The current state of the row with that key text, or nullopt when no row has it.
Result<std::optional<RowRecord>> read_row_record(StatementCache& cache, std::string_view table, std::string_view key);
Result<std::optional<RowRecord>> read_row_record(Store& store, std::string_view table, std::string_view key);
// Whether the payload's `__deleted` member is a JSON object (SQL's json_type); not JSON fails.
Result<bool> payload_is_deletion(StatementCache& cache, std::string_view payload);
Result<bool> payload_is_deletion(Store& store, std::string_view payload);
// The key text of the row a payload describes, built by json_object from the members under path
// ("$" for a row, "$.__deleted.key" for a deletion).
Result<std::string> payload_key_text(StatementCache& cache, std::string_view table, std::string_view payload,
                                     std::string_view path);
Result<std::string> payload_key_text(Store& store, std::string_view table, std::string_view payload, std::string_view path);
// The one value of `sql` with the payload bound to ?1, as text: NULL or no row is nullopt, a
// number or other non-text value the database's type error.
Result<std::optional<std::string>> payload_text(StatementCache& cache, const std::string& sql, std::string_view payload);
// json_extract(?1, '$.key') as payload_text.
Result<std::optional<std::string>> payload_setting_key(StatementCache& cache, std::string_view payload);

// The identity a row travels under, from its key text: the key values read back as text, the
// first taken as the id when it is a plain signed decimal (else 0).
Result<std::pair<std::string, int64_t>> key_identity(StatementCache& cache, std::string_view table, std::string_view key,
                                                     std::string_view device_id);

struct OutboxState {
    bool deleted = false;
    std::string stamp;
};
// The newest queued change of the row with seq at most `seq_bound`.
Result<std::optional<OutboxState>> outbox_state_at(StatementCache& cache, std::string_view table, std::string_view key,
                                                   int64_t seq_bound);

// ---- push ----

struct OutboxRow {
    int64_t seq = 0;
    std::string table_name;
    std::string device_id;
    std::string key;
    bool deleted = false;
    std::string stamp;
};

struct PushBatch {
    std::vector<Record> records;
    int64_t last_seq = 0;
    uint32_t rows_read = 0;
};

// Parents first: by (rank, seq), stable.
void sort_outbox_records(std::vector<OutboxRow>& rows);
// The oldest `limit` queued rows folded to the newest per row, filtered and ordered for pushing.
// Only reads; any database error fails the whole batch.
Result<PushBatch> load_push_batch(Store& store, uint32_t limit);
// Each record with its revision base and mutation id, in the batch's order.
Result<std::vector<PushRecord>> build_push_records(Store& store, std::span<const Record> records, int64_t last_seq);
Result<int64_t> pending_outbox_count(Store& store);

// ---- sync on and off ----

Result<bool> sync_is_on(Store& store);
// sync_on "1", the queue refilled from every row this device may push (queued deletions kept),
// parking emptied, the pull cursor reset. One transaction.
Status enable_sync(Store& store);
// sync_on "0", queued changes other than deletions and the parking dropped. One transaction.
Status disable_sync(Store& store);

// ---- adoption ----

// Gives rows with an empty or all-zero device id to this device and moves this device's ids
// below every band into its band, every reference following. One transaction; the number of
// rows renumbered.
Result<uint32_t> adopt_local_rows(Store& store, std::string_view device_id);

}  // namespace orvane::storage
