// The mini window's steps and commands. Window requests from the watcher's thread are carried
// to the event loop by the host itself; none of these steps holds the state lock.
#include "app/windows/mini.hpp"

#include "app/i18n/translate.hpp"

namespace orvane::app {
namespace {

platform::WindowHost* windows_of(App& app) { return app.services().windows; }

// The size for the mini window, or the command's error text. No mini window: nothing to do.
BodyResult resize_mini(App& app, platform::LogicalSize size) {
    platform::WindowHost* w = windows_of(app);
    if (w == nullptr || !w->exists("mini")) return Json(nullptr);
    const bool english = app.english();
    if (auto ok = w->set_size("mini", size); !ok)
        return std::unexpected(translate_message(english, "не удалось изменить размер плашки") + ": " + ok.error());
    return Json(nullptr);
}

}  // namespace

std::atomic<bool>& opened_for_break() {
    static std::atomic<bool> flag{false};
    return flag;
}

void mini_show(App& app) {
    if (platform::WindowHost* w = windows_of(app); w != nullptr && w->exists("mini")) {
        w->show("mini");
        w->set_always_on_top("mini", true);
    }
    app.events().emit_all("mini:shown", Json(nullptr));
}

void mini_hide(App& app) {
    if (platform::WindowHost* w = windows_of(app); w != nullptr && w->exists("mini")) w->hide("mini");
    app.events().emit_all("mini:hidden", Json(nullptr));
}

void mini_open(App& app) {
    if (platform::WindowHost* w = windows_of(app); w != nullptr && w->exists("main")) {
        w->unminimize("main");
        w->show("main");
        w->set_focus("main");
    }
    mini_hide(app);
}

void mini_breath(App& app) {
    if (platform::WindowHost* w = windows_of(app); w != nullptr) {
        if (w->exists("mini")) (void)w->set_size("mini", kMiniBreathSize);
        if (w->exists("main")) w->hide("main");
    }
    mini_show(app);
}

void mini_breath_open(App& app) {
    mini_open(app);
    app.events().emit_to("main", "breath:expand", Json(nullptr));
}

void hide_mini_if_visible(App& app) {
    platform::WindowHost* w = windows_of(app);
    if (w == nullptr || !w->exists("mini")) return;
    if (w->is_visible("mini") == std::optional<bool>(true)) mini_hide(app);
}

void main_to_mini(App& app) {
    platform::WindowHost* w = windows_of(app);
    if (w == nullptr) return;
    if (w->is_visible("main") != std::optional<bool>(true)) return;
    if (w->is_minimized("main") != std::optional<bool>(true)) w->minimize("main");
    mini_show(app);
}

namespace cmd {

void register_mini_commands(Dispatcher& d) {
    d.register_body("mini_breath", [](App& app, const Args&) -> BodyResult {
        mini_breath(app);
        return Json(nullptr);
    });
    d.register_body("mini_breath_open", [](App& app, const Args&) -> BodyResult {
        mini_breath_open(app);
        return Json(nullptr);
    });
    d.register_body("mini_hide", [](App& app, const Args&) -> BodyResult {
        mini_hide(app);
        return Json(nullptr);
    });
    d.register_body("mini_open", [](App& app, const Args&) -> BodyResult {
        mini_open(app);
        return Json(nullptr);
    });
    d.register_body("mini_expand", [](App& app, const Args& args) -> BodyResult {
        const bool open = args.flag("open");
        auto sized = resize_mini(app, open ? kMiniParkingSize : kMiniClockSize);
        if (!sized) return sized;
        platform::WindowHost* w = windows_of(app);
        // The parking field takes typing at once. GTK has no failing focus request, so the
        // "could not focus" answer has nothing to report on this platform.
        if (open && w != nullptr && w->exists("mini")) w->set_focus("mini");
        return Json(nullptr);
    });
    d.register_body("mini_fit", [](App& app, const Args& args) -> BodyResult {
        return resize_mini(app, args.flag("breath") ? kMiniBreathSize : kMiniClockSize);
    });
}

}  // namespace cmd
}  // namespace orvane::app
