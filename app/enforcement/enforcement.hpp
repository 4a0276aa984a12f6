// Carrying out the enforcement decision of a watcher tick: the warning before the overlay (an
// in-app event when the main window is in front, else a system notification), the overlay, the
// warning sound, and the stored violation with its experience penalty. Warnings and the sound
// are throttled so that a forbidden window kept open is not warned about every second.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ground/state.hpp"
#include "core/enforcement.hpp"
#include "core/rules.hpp"
#include "core/time.hpp"

namespace orvane::app {

class App;

// An entry lives this long; keys are a target's display name and "beep".
inline constexpr int64_t kWarningThrottleSecs = 300;
inline constexpr std::string_view kBeepKey = "beep";

// True when `key` fired within the last 300 s (the action is throttled); else the key is noted
// at `now` and the action goes ahead. Entries from the future or 300 s old are dropped first.
bool warning_throttled(std::string_view key, core::UtcTime now);
// Notes `key` at `now`, replacing an older time.
void note_warning(std::string_view key, core::UtcTime now);
// Empties the throttle (tests).
void reset_warning_throttle();

// The warning's notification text: "{target} — вернись к работе, {seconds} с до оверлея", or at
// 0 seconds "{target} заблокирован во время сессии"; English by the message table, then filled.
std::string warning_text(bool english, std::string_view target, uint32_t seconds);

// Carries out the actions in order, without the state's lock.
void run_enforcement_actions(App& app, bool english, const std::vector<core::EnforcementAction>& actions,
                             const std::optional<std::string>& task_title);

// The violation row and its -5 experience, two statements; the first failure's text.
std::optional<std::string> record_violation(AppState& state, core::UtcTime now, const core::ActivityTarget& target,
                                            std::string_view action_taken);

// The title of the open task the timer runs for; none without one.
std::optional<std::string> running_task_title(AppState& state);

}  // namespace orvane::app
