#include "app/sync/sync_status.hpp"

#include <mutex>

#include "app/ground/app.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
namespace {

std::mutex& status_mu() {
    static std::mutex mu;
    return mu;
}
SyncStatus& status() {
    static SyncStatus s;
    return s;
}

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Changes the status under its lock, then sends the copy with the lock released.
template <class F>
void emit_change(App& app, F&& change) {
    SyncStatus copy;
    {
        std::lock_guard lock(status_mu());
        change(status());
        copy = status();
    }
    app.events().emit_all("sync:status", sync_status_value(copy));
}

}  // namespace

Json sync_status_value(const SyncStatus& s) {
    Json j = Json::object();
    j["stage"] = s.stage;
    j["restoring"] = s.restoring;
    j["sent"] = s.sent;
    j["received"] = s.received;
    j["pending"] = s.pending;
    j["last_sync"] = optional_text(s.last_sync);
    j["error"] = optional_text(s.error);
    if (s.inventory) {
        Json inv = Json::object();
        inv["tasks"] = s.inventory->tasks;
        inv["notes"] = s.inventory->notes;
        inv["habits"] = s.inventory->habits;
        inv["segments"] = s.inventory->segments;
        j["inventory"] = std::move(inv);
    } else {
        j["inventory"] = nullptr;
    }
    j["conflicts"] = s.conflicts;
    j["rejected"] = s.rejected;
    return j;
}

Json sync_report_value(const SyncReport& r) {
    Json j = Json::object();
    j["sent"] = r.sent;
    j["received"] = r.received;
    return j;
}

std::atomic<int64_t>& last_complete_sync_secs() {
    static std::atomic<int64_t> v{0};
    return v;
}
std::atomic<int64_t>& last_spend_sync_secs() {
    static std::atomic<int64_t> v{0};
    return v;
}

SyncStatus sync_status_snapshot() {
    std::lock_guard lock(status_mu());
    return status();
}

void reset_sync_status() {
    {
        std::lock_guard lock(status_mu());
        status() = SyncStatus{};
    }
    last_complete_sync_secs().store(0);
    last_spend_sync_secs().store(0);
}

void mark_sync_restoring() {
    reset_sync_status();
    std::lock_guard lock(status_mu());
    status().restoring = true;
    status().stage = "restoring";
}

void emit_sync_rejected(App& app, uint32_t count) {
    emit_change(app, [&](SyncStatus& s) { s.rejected = count; });
}
void emit_sync_received(App& app, uint32_t count) {
    emit_change(app, [&](SyncStatus& s) { s.received += count; });
}
void emit_sync_conflicts(App& app, size_t count) {
    emit_change(app, [&](SyncStatus& s) { s.conflicts = static_cast<uint32_t>(count); });
}
void emit_sync_started(App& app) {
    emit_change(app, [](SyncStatus& s) {
        s.stage = s.restoring ? "restoring" : "syncing";
        s.error.reset();
    });
}

void emit_sync_finished(App& app, const std::expected<SyncReport, ApiError>& result,
                        const std::optional<SyncCounts>& counts, core::UtcTime now) {
    emit_change(app, [&](SyncStatus& s) {
        if (!result) {
            s.stage = "offline";
            s.error = result.error().message;
            return;
        }
        s.sent += result->sent;
        s.stage = result->more ? "restoring" : "ready";
        if (counts) {
            s.pending = counts->pending;
            s.inventory = counts->inventory;
        }
        if (!result->more) {
            s.restoring = false;
            s.last_sync = core::format_log_time(now);
        }
    });
}

std::optional<uint64_t> count_rows(storage::Store& store, std::string_view table) {
    auto n = store.query_value<int64_t>("SELECT COUNT(*) FROM " + std::string(table));
    if (!n || !*n || **n < 0) return std::nullopt;
    return static_cast<uint64_t>(**n);
}

std::optional<SyncInventory> count_inventory(storage::Store& store) {
    auto tasks = count_rows(store, "tasks");
    auto notes = count_rows(store, "notes");
    auto habits = count_rows(store, "habits");
    auto segments = count_rows(store, "segments");
    if (!tasks || !notes || !habits || !segments) return std::nullopt;
    return SyncInventory{*tasks, *notes, *habits, *segments};
}

std::expected<Json, std::string> sync_status_answer(App& app) {
    SyncStatus s = sync_status_snapshot();
    auto state = lock_state(*app.state());
    storage::Store& store = *state->store;
    auto pending = storage::pending_outbox_count(store);
    if (!pending) return std::unexpected(pending.error().text());
    s.pending = static_cast<uint32_t>(std::max<int64_t>(0, *pending));
    s.inventory = count_inventory(store);
    auto rejected = store.query_value<int64_t>("SELECT COUNT(*) FROM sync_rejected");
    if (!rejected) return std::unexpected(rejected.error().text());
    s.rejected = static_cast<uint32_t>(rejected->value_or(0));
    return sync_status_value(s);
}

}  // namespace orvane::app
