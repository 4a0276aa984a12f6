// The watcher: the one background thread that lives as long as the application. Once a second
// it samples what is in front, moves the timer, records activity, runs the enforcement decision
// and carries out its actions. The state's lock is held only for the state's own work, never
// around a window, X11 or D-Bus call.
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
