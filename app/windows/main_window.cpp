#include "app/windows/main_window.hpp"

#include "app/ground/app.hpp"

namespace orvane::app {
namespace {

bool main_window(App& app, bool not_minimized) {
    platform::WindowHost* w = app.services().windows;
    if (w == nullptr || !w->exists("main")) return false;
    if (w->is_visible("main") != true || w->is_focused("main") != true) return false;
    return !not_minimized || w->is_minimized("main") == false;
}

}  // namespace

bool main_window_in_front(App& app) { return main_window(app, false); }
bool main_window_in_view(App& app) { return main_window(app, true); }

}  // namespace orvane::app
