// The timer in the application: the stored state, the commit of the engine's events (recording,
// storing, the timer:open of a break that started by itself), the watcher's advance and the
// close at exit. Everything here runs with the state's lock held unless said otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::app {

class App;

using TimerStatus = std::expected<void, std::string>;

inline constexpr std::string_view kMachineStateKey = "machine_state";

// Stores the Machine under `machine_state`; the storage error's text on failure.
TimerStatus persist_machine(AppState& state);
// persist_machine; a failure is one line "сессия не сохранена: …" on stderr.
void persist_machine_or_log(AppState& state);

// A fresh Machine from the settings: durations, no focus autostart, the break autostart flag and
// the custom segment.
core::Machine machine_from_settings(storage::Store& store);
// Installs `machine` as the state's timer: unless it mirrors another device or has a profile in
// force it takes the settings' plan; then the chain hold of the day (300 s, or the long hold).
void install_timer_machine(AppState& state, core::Machine machine, core::UtcTime now);
// Set-up's last timer step: an open-ended segment stored at the last exit is taken over (a new
// segment serial for it); anything else stored gives way to the fresh Machine. Then the hold.
void restore_timer_at_setup(AppState& state, core::UtcTime now);

// The chain before a batch: the snapshot's chain after it less the focus segments it completed.
uint32_t chain_base_of(const core::Machine& after, const core::TimerEvents& batch);

// Makes the rest of the program follow a batch (enforcement, recording, the listeners the App
// holds, storing, timer:open, the key block). An error text means the caller restores its copy
// of the Machine.
TimerStatus commit_timer_events(App& app, AppState& state, core::TimerEvents batch, uint32_t chain_base,
                                core::UtcTime now);
TimerStatus commit_timer_events_from_chain(App& app, AppState& state, core::TimerEvents batch, core::UtcTime now);

// Writes what a batch means: segments, evidence, rewards, per-segment state, notices. All of it
// in one savepoint: a failure leaves no row and drops the notices it appended.
TimerStatus record_timer_events(AppState& state, const core::TimerEvents& batch, uint32_t chain_base,
                                core::UtcTime now);

// The watcher's timer step: copy, advance to now, commit with the chain before the advance,
// restore the copy when the commit fails (the next pass retries). `committed` receives the
// batch when the commit went through.
TimerStatus advance_timer(App& app, AppState& state, core::UtcTime now, core::TimerEvents* committed = nullptr);

// The exit routine's first step (takes the lock itself): a planned segment, or none, is stopped
// and recorded as aborted; an open-ended one is brought up to now and stored open for the next
// start. Failures are lines on stderr; nothing here stops the exit.
void close_timer_at_exit(App& app);

// Ends the mirroring of another device's session before this device steers its own timer.
TimerStatus leave_companion_mode(App& app, AppState& state, core::UtcTime now);

// "focus", "break_short", "break_long" or "custom" exactly; else "неизвестная фаза: {other}".
std::expected<core::SegmentKind, std::string> parse_segment_kind(std::string_view text, bool english);


// The command answer: the snapshot's compact text as a JSON value in its own key order.
Json timer_snapshot_value(const core::TimerSnapshot& snapshot);
// The same as an event's payload text, the very text the value above dumps to.
std::string timer_snapshot_text(const core::TimerSnapshot& snapshot);

// One copy-change-commit-restore step of a timer command; answers the snapshot or the text.
template <class Op>
std::expected<Json, std::string> run_timer_change(App& app, AppState& state, core::UtcTime now, Op&& op) {
    core::Machine copy = state.machine;
    core::TimerEvents batch = op(state.machine);
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) {
        state.machine = std::move(copy);
        return std::unexpected(ok.error());
    }
    return timer_snapshot_value(core::build_timer_snapshot(state.machine));
}

}  // namespace orvane::app
