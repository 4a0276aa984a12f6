// The enforcement configuration in AppState, rebuilt as a whole by reload_enforcement after
// every change of its sources: the rules table with the grace and address settings, or, while
// the timer profile in force carries a site/app policy, that policy alone. Passes bought with
// tokens survive a rebuild until they end.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app {

// The `windows` policy of the timer profile applied to the timer (the Machine's timer_profile),
// or null: without one the global rules and settings are in force.
const core::WindowsProfileAccess* profile_access_in_force(const AppState& state);

// The grace period stored under `grace_secs`: 2 unless it is a settings number.
uint32_t grace_from_setting(const std::optional<std::string>& value);

// Rebuilds from the given profile policy (none: the rules table and settings). The caller holds
// the lock. A failed read answers its text (translated) and leaves the old configuration whole.
std::expected<void, std::string> rebuild_enforcement(AppState& state, const core::WindowsProfileAccess* profile,
                                                     core::UtcTime now);

// rebuild_enforcement with the policy in force.
std::expected<void, std::string> reload_enforcement(AppState& state, core::UtcTime now);

}  // namespace orvane::app
