// The tray icon and its menu, the relabelling of tray and window titles on a language change,
// the window events, the one-time tray hint and the hand-over of a starting break to the main
// window. Closing a window never ends the program: only the tray's "Выход" does.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/events/event_payloads.hpp"
#include "app/ground/app.hpp"
#include "app/shell/exit.hpp"
#include "platform/shell.hpp"
#include "storage/store.hpp"

namespace orvane::app {

// Builds the tray ("show" "Открыть", "quit" "Выход", tooltip the product name). A host without
// a tray has nothing to build.
std::expected<void, std::string> build_tray(App& app, bool english);

// Tray item texts, tooltip and the three window titles in the language; failures ignored.
void apply_shell_language(App& app, bool english);

// "show": mini_open; "quit": the exit routine.
void on_tray_menu_event(App& app, std::string_view item_id);

void handle_window_event(App& app, const platform::WindowEvent& event);

// The one-time notice that the program runs on in the tray; stored as shown before it is given.
std::optional<Notice> tray_hint(bool english, storage::Store& store, bool mini_on_close);

// A break that started by itself: timer:open to main, the watcher's skip flag, then mini_open
// on the event loop. Safe from the watcher's thread.
void emit_timer_open(App& app, const Json& snapshot);

// What a host calls: window events and tray picks, handed to the functions above.
class ShellHandler final : public platform::ShellEvents {
public:
    explicit ShellHandler(App& app) : app_(app) {}
    void window_event(const platform::WindowEvent& event) override { handle_window_event(app_, event); }
    void tray_menu(std::string_view item_id) override { on_tray_menu_event(app_, item_id); }
    void exit_requested() override { run_exit_routine(app_); }

private:
    App& app_;
};

}  // namespace orvane::app
