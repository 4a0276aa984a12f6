// The tray icon and its menu, the window events and the one-time tray hint; the texts and titles
// in a language are windows/titles.hpp's, the hand-over at a break windows/handover.hpp's.
// Closing a window never ends the program: only the tray's "Выход" does.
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

// "show": mini_open; "quit": the exit routine.
void on_tray_menu_event(App& app, std::string_view item_id);

void handle_window_event(App& app, const platform::WindowEvent& event);

// The one-time notice that the program runs on in the tray; stored as shown before it is given.
std::optional<Notice> tray_hint(bool english, storage::Store& store, bool mini_on_close);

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
