// SyncStatus: what synchronisation is doing, one process-wide value behind its own lock. The
// round and the exchange change it only through the emitters, each sending "sync:status" with
// the whole value; sign-in and a switch of the open database reset it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/dispatch/json.hpp"
#include "app/service/api.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app {

class App;

struct SyncInventory {
    uint64_t tasks = 0, notes = 0, habits = 0, segments = 0;
};

struct SyncStatus {
    std::string stage = "idle";  // idle, syncing, restoring, ready, offline
    bool restoring = false;
    uint64_t sent = 0;
    uint64_t received = 0;
    uint32_t pending = 0;
    std::optional<std::string> last_sync;
    std::optional<std::string> error;
    std::optional<SyncInventory> inventory;
    uint32_t conflicts = 0;
    uint32_t rejected = 0;
};

struct SyncReport {
    uint64_t sent = 0;
    uint64_t received = 0;
    bool more = false;
};

struct SyncCounts {
    uint32_t pending = 0;
    std::optional<SyncInventory> inventory;
};

Json sync_status_value(const SyncStatus& status);
Json sync_report_value(const SyncReport& report);

SyncStatus sync_status_snapshot();
void reset_sync_status();
void mark_sync_restoring();

void emit_sync_rejected(App& app, uint32_t count);
void emit_sync_received(App& app, uint32_t count);
void emit_sync_conflicts(App& app, size_t count);
void emit_sync_started(App& app);
void emit_sync_finished(App& app, const std::expected<SyncReport, ApiError>& result,
                        const std::optional<SyncCounts>& counts, core::UtcTime now);

// Unix seconds, 0 for none: the last round that completed, the last round before spending.
std::atomic<int64_t>& last_complete_sync_secs();
std::atomic<int64_t>& last_spend_sync_secs();

// "SELECT COUNT(*) FROM <table>" for a table name from the code; none on any failure.
std::optional<uint64_t> count_rows(storage::Store& store, std::string_view table);
std::optional<SyncInventory> count_inventory(storage::Store& store);

// The sync_status answer: the status with pending, inventory and rejected counted afresh.
std::expected<Json, std::string> sync_status_answer(App& app);

}  // namespace orvane::app
