// The settings commands: every stored setting, one key changed, the durations, the enforcement
// settings with the autostart entry.
#pragma once

#include <expected>
#include <string>

#include "app/dispatch/dispatch.hpp"
#include "app/ground/state.hpp"
#include "core/time.hpp"
#include "platform/autostart.hpp"

namespace orvane::app {
class App;
}

namespace orvane::app::cmd {

void register_settings_commands(Dispatcher& d);

// The body of `settings_get_all`; the page's boot answer carries it too.
BodyResult settings_get_all(App& app, const Args& args);

// After a change of the global rules or settings: the built-in current-mode profile, when it is
// the chosen one, is rebuilt from them, stored and applied; any other choice is cleared. The
// caller holds the lock. A failure leaves the table and the Machine as before.
std::expected<void, std::string> refresh_current_mode_choice(AppState& state, core::UtcTime now);

// The autostart entry of this program in the environment's folder.
platform::AutostartEntry autostart_entry(App& app);

}  // namespace orvane::app::cmd
