#include "app/shared_focus/shared_focus_conflict.hpp"

#include <utility>

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::app {
namespace {

// Neither has an open segment, or both have one of the same start and kind.
bool same_open_segment(const core::Machine& a, const core::Machine& b) {
    if (!a.current || !b.current) return !a.current && !b.current;
    return a.current->started_at == b.current->started_at &&
           core::build_timer_snapshot(a).kind == core::build_timer_snapshot(b).kind;
}

void renumber(AppState& state, bool changed) {
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    if (!snap.kind) {
        state.segment_serial.reset();
        return;
    }
    if (changed || !state.segment_serial) state.segment_serial = ++state.segment_counter;
}

}  // namespace

Json timer_conflict_payload() {
    auto shared = lock_shared_focus();
    if (!shared->held_remote) return Json(nullptr);
    const Json* payload = focus_member(*shared->held_remote, "payload");
    return payload != nullptr ? *payload : Json(nullptr);
}

void replace_machine(AppState& state, core::Machine machine) {
    const bool changed = !same_open_segment(state.machine, machine);
    state.machine = std::move(machine);
    renumber(state, changed);
}

void renumber_open_segment(AppState& state, bool force) { renumber(state, force); }

std::expected<bool, std::string> segment_not_yet_recorded(AppState& state, const core::Machine& machine,
                                                          std::string_view device_id) {
    if (!machine.current || !core::build_timer_snapshot(machine).kind) return false;
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    const core::OpenSegment& open = *machine.current;
    storage::Result<std::optional<int64_t>> found;
    if (!open.planned) {
        const std::string group = std::string(device_id) + ":" + std::to_string(epoch_millis(open.started_at));
        found = state.store->query_value<int64_t>(
            "SELECT EXISTS(SELECT 1 FROM segments WHERE group_id=?1 AND group_finished=1)", group);
    } else {
        found = state.store->query_value<int64_t>(
            "SELECT EXISTS(SELECT 1 FROM segments WHERE device_id=?1\n         AND kind=?3 AND unixepoch(started_at)=?2)",
            std::string(device_id), open.started_at.secs, std::string(core::write_segment_kind(open.kind)));
    }
    if (!found) return std::unexpected(found.error().message);
    return found->value_or(0) == 0;
}

std::expected<void, std::string> adopt_remote_machine(App& app, bool keep_local) {
    std::optional<Json> held;
    {
        auto shared = lock_shared_focus();
        held = std::move(shared->held_remote);
        shared->held_remote.reset();
        if (!held) return std::unexpected(std::string("конфликт уже разрешён"));
        shared->keep_local = keep_local;
        shared->revision = -1;  // the next pull takes the service's state as new
    }
    if (keep_local) {
        push_pending.store(true);
        focus_wake().fire();
        return {};
    }
    const Json* payload = focus_member(*held, "payload");
    const Json* machine_value = payload != nullptr ? focus_member(*payload, "machine") : nullptr;
    auto received = core::machine_from_value(machine_value != nullptr ? *machine_value : Json(nullptr));
    if (!received) return std::unexpected(received.error());
    {
        auto state = lock_state(*app.state());
        const core::UtcTime now = app.services().clock->now_utc();
        // The local segment is closed and recorded as this device's own.
        core::TimerEvents stopped = core::machine_stop(state->machine, now);
        if (auto ok = commit_timer_events_from_chain(app, *state, std::move(stopped), now); !ok)
            return std::unexpected(ok.error());
        replace_machine(*state, std::move(*received));
        core::TimerEvents advanced = core::advance_machine(state->machine, now);
        if (auto ok = commit_timer_events_from_chain(app, *state, std::move(advanced), now); !ok)
            return std::unexpected(ok.error());
        if (auto ok = persist_machine(*state); !ok) return std::unexpected(ok.error());
        std::string payload_id;
        if (const Json* id = focus_member(*payload, "id"); id && id->is_string()) payload_id = id->get<std::string>();
        auto shared = lock_shared_focus();
        shared->owner = false;
        shared->generation = session_generation(app);
        shared->payload_id = std::move(payload_id);
        shared->revision = -1;
        // Only now: both commits published the local timer, which must not go back as this device's.
        push_pending.store(false);
    }
    focus_wake().fire();
    return {};
}

}  // namespace orvane::app
