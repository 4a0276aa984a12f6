#include "app/shared_focus/shared_focus_install.hpp"

#include <utility>

#include "app/ground/app.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_conflict.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"

namespace orvane::app {
namespace {

// A timer operation's events committed with the chain base; on failure the Machine goes back to
// `before`, so a later pull retries what this one could not record.
InstallResult commit_or_restore(App& app, AppState& state, core::TimerEvents batch, core::UtcTime now,
                                const core::Machine& before) {
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = before;
        return std::unexpected(ok.error());
    }
    return {};
}

}  // namespace

InstallResult read_owner_machine(App& app, AppState& state, const Json& payload, bool keep) {
    const core::UtcTime now = app.services().clock->now_utc();
    const core::Machine before = state.machine;
    if (!payload.is_null()) {
        const Json* value = focus_member(payload, "machine");
        auto received = core::machine_from_value(value != nullptr ? *value : Json(nullptr));
        if (!received) return std::unexpected(received.error());
        if (!received->companion) return std::unexpected(std::string("неверный общий фокус"));
        if (!state.machine.companion && state.machine.current) {
            // This device ran its own timer: closed and recorded before it is replaced.
            core::TimerEvents stopped = core::machine_stop(state.machine, now);
            if (auto ok = commit_or_restore(app, state, std::move(stopped), now, before); !ok) return ok;
        }
        const core::Machine stopped_state = state.machine;
        replace_machine(state, std::move(*received));
        core::TimerEvents advanced = core::advance_machine(state.machine, now);
        if (auto ok = commit_or_restore(app, state, std::move(advanced), now, stopped_state); !ok) return ok;
    } else if (state.machine.companion || keep) {
        core::TimerEvents stopped = core::machine_stop(state.machine, now);
        if (auto ok = commit_or_restore(app, state, std::move(stopped), now, before); !ok) return ok;
    }
    persist_machine_or_log(state);
    return {};
}

InstallResult restore_owner_machine(App& app, AppState& state, const Json& document, std::string_view device_id) {
    const Json* payload = focus_member(document, "payload");
    if (payload == nullptr || !payload->is_object()) return {};
    const Json* value = focus_member(*payload, "owner_machine");
    if (value == nullptr) return {};
    auto received = core::machine_from_value(*value);
    if (!received) return {};
    auto unrecorded = segment_not_yet_recorded(state, *received, device_id);
    if (!unrecorded) return std::unexpected(unrecorded.error());
    if (!*unrecorded) {
        push_pending.store(true);
        return {};
    }
    const core::UtcTime now = app.services().clock->now_utc();
    const core::Machine before = state.machine;
    const auto serial = state.segment_serial;
    const auto counter = state.segment_counter;
    applying_remote.store(true);
    install_timer_machine(state, std::move(*received), now);
    renumber_open_segment(state, true);
    core::TimerEvents advanced = core::advance_machine(state.machine, now);
    auto ok = commit_timer_events_from_chain(app, state, std::move(advanced), now);
    applying_remote.store(false);
    if (!ok) {
        state.machine = before;
        state.segment_serial = serial;
        state.segment_counter = counter;
        return std::unexpected(ok.error());
    }
    push_pending.store(true);
    return {};
}

}  // namespace orvane::app
