// The mini window: the small always-on-top plate that carries the clock while the main window
// is away. Its commands, and the steps the window events and the watcher use. Every window
// request whose failure the caller cannot act on is ignored; a missing window is skipped.
#pragma once

#include <atomic>

#include "app/dispatch/dispatch.hpp"
#include "app/ground/app.hpp"
#include "platform/windows.hpp"

namespace orvane::app {

inline constexpr platform::LogicalSize kMiniClockSize{266, 48};
inline constexpr platform::LogicalSize kMiniParkingSize{266, 92};
inline constexpr platform::LogicalSize kMiniBreathSize{300, 56};

void mini_show(App& app);             // show, keep above, then mini:shown
void mini_hide(App& app);             // hide, then mini:hidden
void mini_open(App& app);             // main restored, shown and focused; then mini_hide
void mini_breath(App& app);           // breathing plate size, main hidden, mini_show
void mini_breath_open(App& app);      // mini_open, then breath:expand to main
void hide_mini_if_visible(App& app);  // mini_hide when mini answers that it is visible
void main_to_mini(App& app);          // the watcher's move: minimise a visible main, mini_show

// Set by emit_timer_open; the watcher exchanges it with false and skips one main_to_mini.
std::atomic<bool>& opened_for_break();

namespace cmd {
void register_mini_commands(Dispatcher& d);
}

}  // namespace orvane::app
