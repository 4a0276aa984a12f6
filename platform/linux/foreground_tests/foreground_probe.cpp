// Prints what the watcher would see now, as one JSON line: the session's reading (program,
// class, type, full screen, process, frame) and the watcher's snapshot of it (browser, busy, flyout, host).
//   foreground_probe [--address | --idle-after SECONDS | --watch SECONDS | --time TICKS | --activate-x11 XID]
// --address starts the AT-SPI reader first; --watch prints the window in front once a second
// meanwhile, a line {"exe","class","setup"} each, as the watcher reads it; --time takes that many
// readings back to back, as the watcher's tick takes them, and prints their mean CPU time (every
// thread of the process) and wall time, {"ticks","cpu_us","wall_us"}, instead; --activate-x11 asks the compositor to bring that
// XWayland window forward, as the overlay asks for its own, and says whether it did.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>
#include <iostream>

#include "app/dispatch/json.hpp"
#include "app/enforcement/foreground.hpp"
#include "platform/linux/foreground/foreground_session.hpp"

using orvane::app::Json;

int main(int argc, char** argv) {
    const bool addresses = argc > 1 && std::strcmp(argv[1], "--address") == 0;
    // --idle-after N: the reading N seconds after the start, for readers that learn the idle
    // time from the compositor's notices.
    const int idle_after = argc > 2 && std::strcmp(argv[1], "--idle-after") == 0 ? std::atoi(argv[2]) : 0;
    const int watch = argc > 2 && std::strcmp(argv[1], "--watch") == 0 ? std::atoi(argv[2]) : 0;
    auto fg = orvane::platform::make_desktop_foreground();
    fg->start();
    const bool reader = addresses && fg->init_address_reader();
    if (argc > 2 && std::strcmp(argv[1], "--time") == 0) {
        const int ticks = std::max(1, std::atoi(argv[2]));
        (void)orvane::app::sample_foreground(*fg, reader);  // the first reading connects
        auto cpu_us = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
        };
        const double cpu0 = cpu_us();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i) (void)orvane::app::sample_foreground(*fg, reader);
        const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0).count();
        Json out = Json::object();
        out["ticks"] = ticks;
        out["cpu_us"] = (cpu_us() - cpu0) / ticks;
        out["wall_us"] = wall / ticks;
        std::cout << out.dump() << '\n';
        return 0;
    }
    for (int i = 0; i < watch; ++i) {
        const auto w = fg->foreground_window();
        Json line = Json::object();
        line["exe"] = w ? Json(w->exe_path) : Json();
        line["class"] = w ? Json(w->window_class) : Json();
        line["setup"] = fg->setup_command() ? Json(*fg->setup_command()) : Json();
        std::cout << line.dump() << std::endl;
        fg->idle_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Asked once a second meanwhile, as the watcher asks.
    for (int i = 0; i < idle_after; ++i) {
        fg->idle_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    Json out = Json::object();
    if (argc > 2 && std::strcmp(argv[1], "--activate-x11") == 0)
        out["activated"] = fg->activate_own_x11_window(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)));
    const auto window = fg->foreground_window();
    out["exe"] = window ? Json(window->exe_path) : Json();
    out["class"] = window ? Json(window->window_class) : Json();
    out["type"] = window ? Json(window->type) : Json();
    out["fullscreen"] = window && window->fullscreen;
    out["pid"] = window ? window->pid : 0;
    // Where the compositor tells it; [0, 0, 0, 0] unknown.
    out["frame"] = window ? Json::array({window->x, window->y, window->width, window->height}) : Json::array({0, 0, 0, 0});
    const orvane::app::ForegroundSnapshot s = orvane::app::sample_foreground(*fg, reader);
    out["browser"] = window && orvane::app::is_browser(window->exe_stem);
    out["busy"] = s.user_busy;
    out["flyout"] = s.flyout;
    out["shell"] = s.shell;
    out["host"] = s.host ? Json(*s.host) : Json();
    out["unread"] = s.address_unread;
    out["reader"] = reader;
    out["idle"] = s.idle_secs;
    out["limits"] = fg->limits();
    out["setup"] = fg->setup_command() ? Json(*fg->setup_command()) : Json();
    std::cout << out.dump() << '\n';
    return 0;
}
