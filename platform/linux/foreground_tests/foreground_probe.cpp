// Prints what the watcher would see now, as one JSON line: the X11 reading (program, class,
// type, full screen, process) and the watcher's snapshot of it (browser, busy, flyout, host).
//   foreground_probe [--address]   (--address starts the AT-SPI reader first)
#include <cstring>
#include <iostream>

#include "app/dispatch/json.hpp"
#include "app/enforcement/foreground.hpp"
#include "platform/linux/foreground_x11.hpp"

using orvane::app::Json;

int main(int argc, char** argv) {
    const bool addresses = argc > 1 && std::strcmp(argv[1], "--address") == 0;
    auto fg = orvane::platform::make_x11_foreground();
    const bool reader = addresses && fg->init_address_reader();
    Json out = Json::object();
    const auto window = fg->foreground_window();
    out["exe"] = window ? Json(window->exe_path) : Json();
    out["class"] = window ? Json(window->window_class) : Json();
    out["type"] = window ? Json(window->type) : Json();
    out["fullscreen"] = window && window->fullscreen;
    out["pid"] = window ? window->pid : 0;
    const orvane::app::ForegroundSnapshot s = orvane::app::sample_foreground(*fg, reader);
    out["browser"] = window && orvane::app::is_browser(window->exe_stem);
    out["busy"] = s.user_busy;
    out["flyout"] = s.flyout;
    out["shell"] = s.shell;
    out["host"] = s.host ? Json(*s.host) : Json();
    out["unread"] = s.address_unread;
    out["reader"] = reader;
    out["idle"] = s.idle_secs;
    std::cout << out.dump() << '\n';
    return 0;
}
