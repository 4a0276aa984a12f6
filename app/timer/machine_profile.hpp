// The Machine kept in step with the stored timer profile (ground/profiles.hpp): adopting a profile
// (which reloads the rules and wakes sync) and the refresh before a start. With the state's lock
// held.
#pragma once

#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app {

// Before a start: the stored choice into the Machine, else the global settings; failures are lines
// on stderr.
void refresh_machine_settings(AppState& state, core::UtcTime now);
// A profile chosen on the device that steers the shared timer: stored as the choice (the global
// keys for "current-mode") and applied to the Machine, which is stored, in one transaction;
// the rules follow after the commit. Nothing changes when it is refused or a write fails.
ProfileStatus adopt_timer_profile(AppState& state, const core::TimerProfile& profile, core::UtcTime now);

}  // namespace orvane::app
