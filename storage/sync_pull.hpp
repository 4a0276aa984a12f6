// The pulled side of sync: records and receipts from the service applied in one transaction per
// call, local changes still queued merged rather than lost, rows whose parent has not arrived
// parked, rows that cannot be written kept for a retry, and nothing applied queued back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/store.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::storage {

// (table name, key text) of every row an apply wrote.
using AppliedKeys = std::vector<std::pair<std::string, std::string>>;

struct ApplyOutcome {
    AppliedKeys touched;
    // (table name, payload) queued for the statistics replay: old then new of each changed row.
    std::vector<std::pair<std::string, std::string>> stats;
    uint32_t received = 0;  // rows the call changed
    uint32_t rejected = 0;  // rows in sync_rejected after the call
};

inline constexpr std::string_view kUnknownTableError = "обновите приложение для чтения этой записи";
inline constexpr std::string_view kMissingKeyError = "у записи отсутствует ключ";

// ---- payload tests (parsed JSON) ----

// `__deleted` is an object, or the boolean true.
bool is_deletion_payload(const nlohmann::json& payload);
// Same state of a row, ignoring `id`, `device_id` and `updated_at`; 1 and 1.0 differ.
bool payloads_equivalent(const nlohmann::json& a, const nlohmann::json& b);
// Local changes win member by member over the incoming version; without a base the local
// payload wins whole. Compact JSON, members in byte order. Text that is not JSON is Invalid.
Result<std::string> merge_payloads(std::optional<std::string_view> base, std::string_view incoming, std::string_view local);
// True when either text is not JSON or the two are not equivalent.
bool payloads_differ(std::string_view a, std::string_view b);

// ---- one record ----

// A statement text that follows from the schema alone, built by `build` the first time `key`
// (which must name everything the text depends on) is asked for and kept for the process: a page
// of records asks for the same few texts hundreds of times. Past a bound it is built each time.
std::string schema_text(const std::string& key, const std::function<std::string()>& build);
// A key for schema_text: what the text is for, the table and the columns it names.
std::string columns_key(std::string_view what, std::string_view table, std::span<const std::string> columns);

bool has_all_key_columns(std::span<const std::string_view> key_columns, std::span<const std::string> columns);
// Writes one pulled record when it wins (force on: it always does); the rows changed.
Result<uint32_t> upsert_pulled_record(StatementCache& cache, const Record& record, std::string_view device_id,
                                      int64_t seq_bound, AppliedKeys& applied, bool force);
// upsert_pulled_record (force on) inside its own savepoint; a failure becomes the record's
// sync_rejected row and 0.
Result<uint32_t> apply_record_in_savepoint(StatementCache& cache, const Record& record, int64_t revision,
                                           std::string_view device_id, int64_t seq_bound, AppliedKeys& applied);

// ---- the whole call ----

// One transaction: with `acknowledged_seq` the queue up to it is dropped first (a receipt);
// with `pull_cursor` the cursor is stored with the page. Any error rolls back all of it.
Result<ApplyOutcome> apply_versioned_records(Store& store, std::span<const VersionedRecord> records,
                                             std::optional<int64_t> acknowledged_seq,
                                             std::optional<std::string_view> pull_cursor);

// ---- rejected rows ----

Status record_rejection(StatementCache& cache, const Record& record, int64_t revision, std::string_view error);
Result<uint32_t> count_rejected(Store& store);
// Re-applies up to 100 rejected rows, the least rejected first.
Result<ApplyOutcome> retry_rejected_records(Store& store);

// ---- parking ----

// Moves every applied row whose parent is missing into sync_parked: deleted when the reference
// is required (or is part of the key), kept with the reference cleared otherwise.
Status park_orphan_rows(StatementCache& cache, const AppliedKeys& applied);
// Drops parked rows older than 30 days, then applies again those whose parent has arrived; the
// rows they changed.
Result<uint32_t> release_parked_rows(StatementCache& cache, std::string_view device_id, int64_t seq_bound,
                                     AppliedKeys& applied);

}  // namespace orvane::storage
