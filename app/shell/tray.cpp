// Tray and window events. The state lock is taken only for the short reads
// and the append of the tray hint, never across a window request.
#include "app/shell/tray.hpp"

#include <cstdio>

#include "app/enforcement/overlay.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_write.hpp"
#include "app/windows/mini.hpp"
#include "app/windows/titles.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kTrayHintKey = "tray_hint_shown";

bool mini_on_close_on(storage::Store& store) {
    auto value = storage::get_setting(store, "mini_on_close");
    return value && *value && **value == "on";
}

// Closing main: hide it, the mini window when asked for, and the tray hint the first time.
void main_close_requested(App& app, std::string_view label) {
    if (platform::WindowHost* w = app.services().windows) w->hide(label);
    SharedState* shared = app.state();
    if (shared == nullptr) return;
    bool mini_on_close = false;
    {
        StateGuard state = lock_state(*shared);
        if (state->store) mini_on_close = mini_on_close_on(*state->store);
    }
    if (mini_on_close) mini_show(app);
    StateGuard state = lock_state(*shared);
    if (!state->store) return;
    if (auto notice = tray_hint(state->english, *state->store, mini_on_close))
        state->pending_notices.push_back(std::move(*notice));
}

}  // namespace

std::expected<void, std::string> build_tray(App& app, bool english) {
    platform::Tray* tray = app.services().tray;
    if (tray == nullptr) return {};
    platform::TrayContent content;
    content.id = "main";
    content.tooltip = product_name(english);
    content.items = {{"show", tray_show_text(english)}, {"quit", tray_quit_text(english)}};
    return tray->build(content);
}

void on_tray_menu_event(App& app, std::string_view item_id) {
    if (item_id == "show") return mini_open(app);
    if (item_id != "quit") return;
    run_exit_routine(app);
}

void handle_window_event(App& app, const platform::WindowEvent& event) {
    using Kind = platform::WindowEventKind;
    if (event.label == "overlay") {
        if (event.kind == Kind::unfocused) recheck_overlay_focus(app);
        if (event.kind == Kind::close_requested) dismiss_overlay(app);
        return;
    }
    if (event.label == "main" && event.kind == Kind::focused) {
        wake_sync();
        return hide_mini_if_visible(app);
    }
    if (event.kind != Kind::close_requested) return;
    // The mini window's own close only hides it; no mini:hidden, as no command asked for it.
    if (event.label == "mini") {
        if (platform::WindowHost* w = app.services().windows) w->hide("mini");
        return;
    }
    main_close_requested(app, event.label);
}

std::optional<Notice> tray_hint(bool english, storage::Store& store, bool mini_on_close) {
    auto shown = storage::get_setting(store, kTrayHintKey);
    if (shown && *shown && !(*shown)->empty()) return std::nullopt;
    set_setting_noted(store, kTrayHintKey, "1");
    Notice notice;
    notice.kind = "tray";
    notice.title = translate_message(english, "Лурвен идёт в трее");
    notice.body = translate_message(english, mini_on_close ? "Таймер на плашке, наблюдатель работает; окно — из трея"
                                                           : "Таймер и наблюдатель работают; окно откроется из трея");
    notice.urgent = true;
    return notice;
}

}  // namespace orvane::app
