// The watcher: the one background thread that lives as long as the application. Once a second
// it samples what is in front, moves the timer, records activity, runs the enforcement decision
// and carries out its actions. The state's lock is held only for the state's own work, never
// around a window, X11 or D-Bus call.
//
// The tick (watcher_tick, watcher/watcher.cpp), step by step:
//
// Without the lock
//   1. what is in front: sample_foreground             enforcement/foreground.cpp
// Under the lock, in one hold
//   2. the long chain hold of a long-hold day: game::refresh_long_hold      days/limits.cpp
//      then the day's step: watcher_day_step                               timer/scheduler.cpp
//      a. a new day closes the days not yet counted: stats::close_unclosed_days  days/closing.cpp
//      b. the morning's notice: push_morning_notice                      timer/scheduler.cpp
//   3. a practice whose time is up ends: finish_due_practice             practice/meditation.cpp
//   4. the focus asked for after breathing: run_focus_after_breathing    practice/meditation.cpp
//   5. the timer's step: the Machine advanced and its events committed: advance_timer,
//      commit_timer_events
//                                                                        timer/timer.cpp
//         - rules rebuilt at a segment's start: reload_enforcement       enforcement/enforcement_config.cpp
//         - the overlay's page loaded at a focus: prepare_overlay        enforcement/overlay.cpp
//         - segments recorded, the guest admitted at a completed focus, the days recounted:
//           record_timer_events (fire::admit_guest guests/guests.cpp, stats::recount_day
//           days/recount.cpp)                                            timer/timer.cpp
//         - a practice the batch interrupts ends: end_practice_for_batch practice/meditation.cpp
//         - the listeners to a commit (App::timer_commit_listeners, added in shell/app.cpp):
//           the shared timer told: publish_focus_after_commit            shared_focus/shared_focus.cpp
//           a focus started on the phone too: start_focus_on_phone       shared_focus/remote_focus.cpp
//         - the Machine stored: persist_machine_or_log                   timer/timer.cpp
//         - a break that started by itself handed to the windows (posted to the event loop):
//           emit_timer_open                                              windows/handover.cpp
//   6. the guest comes to the fire 20 s into the break: fire::record_guest_visit  guests/guests.cpp
//   7. the desktop switch blocked during a focus: set_virtual_desktop_block enforcement/overlay.cpp
//   8. the activity sample and its interval: make_activity_sample        enforcement/foreground.cpp
//      and record_activity                                               enforcement/activity.cpp
//   9. the decision: core::enforcement_round (a custom segment by its own lists)  core/enforcement.cpp
//  10. the violations it records: record_violation                       enforcement/enforcement.cpp
//  11. the pass's notices gathered and delivered: notices::gather_pass_notices
//                                                                        notices/watcher_pass.cpp
//      ending-soon warning, game news and the guest's arrival, due reminders (reminders.cpp),
//      queued notices, the bet's and streak's risk (days/bet.cpp), the day summary (summary.cpp),
//      the prompt rules (engine.cpp), delivery to the bell or the screen (delivery.cpp)
// After the lock
//  12. the enforcement actions carried out: running_task_title (a short hold of its own), then
//      run_enforcement_actions (warning, overlay, sound)                 enforcement/enforcement.cpp
//  13. the overlay kept on top: keep_overlay_on_top                      enforcement/overlay.cpp
//  14. leaving a running session for another program moves main to the mini window (a short
//      hold reads "mini_on_leave"), unless the break just opened main: main_to_mini
//                                                                        windows/mini.cpp
//  15. "timer:snapshot" to every window (only the clock when nothing else moved): timer_snapshot_text
//                                                                        timer/timer.cpp
//  16. "meditation:changed" when a practice changed
//  17. the notices shown: events, or desktop notifications while main is out of view:
//      notices::show_pass_notices                                        notices/watcher_pass.cpp
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/notices/watcher_pass.hpp"
#include "app/timer/scheduler.hpp"
#include "core/date.hpp"
#include "core/enforcement.hpp"
#include "core/pomodoro.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/time.hpp"
#include "platform/foreground.hpp"

namespace orvane::app {

class App;

// What the watcher remembers between ticks, for the life of the process.
struct WatcherMemory {
    bool trace = false;                   // ORVANE_TRACE exists: one trace line per tick
    bool addresses = false;               // the address reader started
    std::optional<core::UtcTime> previous_tick;
    bool previous_away = true;
    std::optional<core::TimerSnapshot> previous_snapshot;  // the last tick's, its clock left out
    MorningGate gate;                      // the day seen last and the morning routine's day
    notices::PassMarks notices;            // the prompts' once-only marks and the ending-soon mark
    // This run put the desktop's set-up notice in the bell: it leaves once the window in front
    // reads without it.
    bool setup_notice = false;
};

// A return from sleep: a previous tick at least 120 whole seconds before `now`. A clock that went
// backwards never counts, and neither does the first tick.
bool slept_since(const std::optional<core::UtcTime>& previous, core::UtcTime now);

// What the sleep notice is told of a tick's advance: the kind of the segment that a gap closed,
// else, after a sleep that found a session waiting for its next segment, that the session ended.
struct SleepMark {
    std::optional<core::SegmentKind> gap_closed;
    bool session_ended = false;
};
std::optional<SleepMark> sleep_mark(const core::TimerEvents& batch, bool slept, const core::TimerSnapshot& before);

// The once-only start of the thread body: trace switch, launch notices, the address reader.
WatcherMemory start_watcher_memory(App& app, platform::Foreground& foreground);

// One tick after the sleep: what a test drives on the fake clock and the fake foreground.
void watcher_tick(App& app, platform::Foreground& foreground, WatcherMemory& memory);

// The trace line of a tick, as written to stderr.
std::string trace_line(core::UtcTime now, bool active, const core::ActivitySample& target,
                       const std::vector<core::EnforcementAction>& actions);

// Starts `watcher_loop` on a detached thread; the error text is a start-up failure.
std::expected<void, std::string> start_watcher(App& app, platform::Foreground& foreground);
// The exit step: the thread stopped after its running pass.
void stop_watcher(App& app);

}  // namespace orvane::app
