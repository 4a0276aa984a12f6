// Two running timers: the pull keeps the other device's document in `held_remote` and tells the
// page (`timer:conflict`); the user keeps the local timer or takes over the other one. Also the
// installing of a received Machine with the open-segment number kept in step, and whether a
// received timer's open segment is still unrecorded here.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app {

class App;

// The held document's `payload` (a copy), or null when no conflict is held.
Json timer_conflict_payload();

// The user's answer for `timer_resolve_conflict`: keep the local timer, or stop it (recorded as
// closed here) and follow the other device's. "конфликт уже разрешён" when none is held.
std::expected<void, std::string> adopt_remote_machine(App& app, bool keep_local);

// Replaces the state's Machine; a newly seen open segment draws a new number, none clears it.
void replace_machine(AppState& state, core::Machine machine);
// The numbering step of replace_machine; `force` draws a new number for any open segment.
void renumber_open_segment(AppState& state, bool force);
// Whether the Machine's open segment has not been recorded on this device yet (SQLite's text on
// failure). Open-ended: by the finished group of `device_id`; scheduled: by kind and start second.
std::expected<bool, std::string> segment_not_yet_recorded(AppState& state, const core::Machine& machine,
                                                          std::string_view device_id);

}  // namespace orvane::app
