// Timer profiles kept in the settings table: the stored choice, the built-in profile made from
// the global settings and the "current-mode" profile that writes back into them. The Machine kept
// in step with the choice is timer/machine_profile.hpp's. Every function runs with the state's
// lock held.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app {

using ProfileStatus = std::expected<void, std::string>;

inline constexpr std::string_view kProfileKeyPrefix = "workspace_profile_";
inline constexpr std::string_view kProfileChoiceKey = "workspace_profile_choice";
inline constexpr std::string_view kCurrentModeId = "current-mode";

// Writes "null" as the choice unless it holds that already (the read's failure is ignored).
ProfileStatus clear_stored_profile_choice(storage::Store& store);
// The stored choice cleared, then the Machine's profiles dropped; the Machine is not stored.
ProfileStatus clear_profile_choice(AppState& state);
// The saved profiles, deleted ones and unreadable ones left out (the key on stderr), sorted by
// position, name, id.
std::expected<std::vector<core::TimerProfile>, std::string> list_saved_profiles(storage::Store& store);
// The built-in profile "custom" from the global settings and the rule table.
std::expected<core::TimerProfile, std::string> load_current_mode_profile(AppState& state);
// For "current-mode" only: its durations, switches and custom segment into the global keys, inside
// the caller's transaction.
ProfileStatus save_current_mode_profile(AppState& state, const core::TimerProfile& profile);
// The revision of a write now: RFC 3339 with nine fractional digits and Z.
std::string revision_text(core::UtcTime now);
// The choice as stored: none when absent or "null"; the reader's text when unreadable.
std::expected<std::optional<core::TimerProfile>, std::string> read_profile_choice(storage::Store& store);

}  // namespace orvane::app
