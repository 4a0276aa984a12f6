#include "app/enforcement/overlay.hpp"

#include <iostream>

#include "core/enforcement.hpp"
#include "core/rules.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kLabel = "overlay";

std::atomic<bool> g_virtual_desktop_block{false};
std::atomic<bool> g_alt_tab_block{false};

void post(App& app, std::function<void()> task) {
    if (platform::EventLoop* loop = app.services().loop) return loop->post(std::move(task));
    task();
}

bool overlay_exists(App& app) {
    platform::WindowHost* w = app.services().windows;
    return w != nullptr && w->exists(kLabel);
}

}  // namespace

std::atomic<uint64_t>& overlay_generation() {
    static std::atomic<uint64_t> g{0};
    return g;
}

std::atomic<uint64_t>& interrupted_window() {
    static std::atomic<uint64_t> w{0};
    return w;
}

uint64_t advance_overlay_generation(uint64_t step) {
    std::atomic<uint64_t>& gen = overlay_generation();
    uint64_t seen = gen.load();
    uint64_t next = 0;
    do {
        next = (seen & ~uint64_t{1}) + step;
    } while (!gen.compare_exchange_weak(seen, next));
    return next;
}

void prepare_overlay(App& app) {
    // On the loop, so a command that starts a focus does not wait for a web view to be built.
    post(app, [&app] {
        if (overlay_exists(app)) app.services().windows->prepare(kLabel);
    });
}

void show_overlay(App& app, const OverlayContext& context) {
    if (!overlay_exists(app)) {
        std::cerr << "окно оверлея не найдено\n";
        return;
    }
    // The window exists before its context is sent (the host hands the page what came before
    // it listened).
    app.services().windows->prepare(kLabel);
    const uint64_t g = advance_overlay_generation(3);
    // This program's own window in front keeps the one interrupted before.
    uint64_t other = 0;
    if (platform::OverlayDesk* desk = app.services().overlay)
        if (auto w = desk->foreground_of_other_process()) {
            other = *w;
            interrupted_window().store(other);
        }
    Json payload{{"target", context.target}, {"task", context.task ? Json(*context.task) : Json(nullptr)}};
    app.events().emit_to(kLabel, "overlay:context", payload);
    post(app, [&app, g, other] { grab_overlay_focus(app, g, other); });
}

void hide_overlay(App& app) {
    advance_overlay_generation(2);
    set_alt_tab_block(app, false);
    interrupted_window().store(0);
    if (overlay_exists(app)) app.services().windows->hide(kLabel);
}

void close_overlay(App& app) {
    const uint64_t g = advance_overlay_generation(2);
    set_alt_tab_block(app, false);
    if (overlay_exists(app)) app.services().windows->hide(kLabel);
    if (const uint64_t w = interrupted_window().exchange(0); w != 0)
        post(app, [&app, g, w] { restore_interrupted_focus(app, g, w); });
}

void keep_overlay_on_top(App& app) {
    const uint64_t g = overlay_generation().load();
    if (g % 2 == 1) post(app, [&app, g] { reassert_overlay(app, g); });
}

void recheck_overlay_focus(App& app) {
    const uint64_t g = overlay_generation().load();
    platform::OverlayDesk* desk = app.services().overlay;
    if (g % 2 == 0 || desk == nullptr) return;
    auto front = desk->foreground_window();
    if (!front) return;
    const uint64_t interrupted = interrupted_window().load();
    const bool back_to_interrupted = interrupted != 0 && front->handle == interrupted;
    // On Linux the desktop's own surfaces (panels, their menus) name themselves by window type.
    const bool shell = core::is_shell_process(front->exe_path, front->window_class) || front->type != "normal";
    if (!back_to_interrupted && !shell) return;
    if (overlay_generation().load() != g) return;
    post(app, [&app, g] { reassert_overlay(app, g); });
}

bool overlay_still_wanted(App& app, uint64_t g) {
    if (g % 2 == 0 || g != overlay_generation().load()) return false;
    SharedState* shared = app.state();
    if (shared == nullptr) return false;
    StateGuard state = lock_state(*shared);
    return state->machine.session_active && core::active_enforcement_state(state->enforcement).has_value();
}

void grab_overlay_focus(App& app, uint64_t g, uint64_t window) {
    if (!overlay_still_wanted(app, g) || !overlay_exists(app)) return;
    platform::WindowHost& w = *app.services().windows;
    // Built before the grab and the fit: the grab needs a window to hold the keyboard with.
    w.prepare(kLabel);
    set_alt_tab_block(app, true);
    if (!overlay_still_wanted(app, g)) {
        set_alt_tab_block(app, false);
        return;
    }
    platform::OverlayDesk* desk = app.services().overlay;
    if (desk != nullptr)
        if (auto rect = desk->monitor_rect(window)) desk->fit_overlay_to_monitor(*rect);
    w.show(kLabel);
    w.set_always_on_top(kLabel, true);
    if (desk == nullptr) return;
    desk->force_window_front([](bool ok) {
        if (!ok) std::cerr << "не удалось перехватить фокус, оверлей остаётся поверх всех\n";
    });
}

void reassert_overlay(App& app, uint64_t g) {
    if (!overlay_still_wanted(app, g) || !overlay_exists(app)) return;
    if (platform::OverlayDesk* desk = app.services().overlay; desk != nullptr && desk->overlay_needs_reassert())
        desk->force_window_front({});
    set_alt_tab_block(app, true);
}

void restore_interrupted_focus(App& app, uint64_t g, uint64_t window) {
    if (overlay_generation().load() != g) return;
    platform::OverlayDesk* desk = app.services().overlay;
    if (desk == nullptr) return;
    desk->focus_window(window, [](bool ok) {
        if (!ok) std::cerr << "не удалось вернуть фокус окну, прерванному оверлеем\n";
    });
}

void dismiss_overlay(App& app) {
    close_overlay(app);
    SharedState* shared = app.state();
    if (shared == nullptr) return;
    const core::UtcTime now = app.services().clock->now_utc();
    StateGuard state = lock_state(*shared);
    core::EnforcementState& e = state->enforcement;
    e.overlay_shown = false;
    if (e.target) {
        e.first_seen = now;
        e.confirmed = false;
        e.busy = false;
    }
}

std::expected<void, std::string> start_desktop_shortcuts() { return std::unexpected(std::string(kNoDesktopBlock)); }

void set_virtual_desktop_block(bool on) { g_virtual_desktop_block.store(on, std::memory_order_relaxed); }
bool virtual_desktop_block() { return g_virtual_desktop_block.load(std::memory_order_relaxed); }

void set_alt_tab_block(App& app, bool on) {
    g_alt_tab_block.exchange(on);
    platform::OverlayDesk* desk = app.services().overlay;
    if (desk == nullptr) return;
    // Taken again even when the flag was on: an unmap or another client may have broken the grab.
    post(app, [desk, on] { desk->set_keyboard_grab(on); });
}
bool alt_tab_block() { return g_alt_tab_block.load(); }

}  // namespace orvane::app
