// The settings commands: the reading side for now (settings_get_all).
#pragma once

#include <expected>
#include <string>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "core/time.hpp"

namespace orvane::app::cmd {

void register_settings_commands(Dispatcher& d);

// After a change of the global rules or settings: the built-in current-mode profile, when it is
// the chosen one, is rebuilt from them, stored and applied; any other choice is cleared. The
// caller holds the lock. Stand-in until the timer profiles land: no profile can be chosen yet,
// so there is nothing to rebuild or clear.
std::expected<void, std::string> refresh_current_mode_choice(AppState& state, core::UtcTime now);

}  // namespace orvane::app::cmd
