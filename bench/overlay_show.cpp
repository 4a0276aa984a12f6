// How long the overlay takes from the show to being mapped and named active by the window
// manager, by hand (not in CI): bench/overlay_show.sh runs it under its own Xvfb and openbox.
// Each round hides the overlay, waits for another window to be active, then shows it the way
// the application does (fit, show, keep above, force to the front) and times the answer.
// Prints every round and the median in ms.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/desktop_host.hpp"
#include "platform/tests/host_doubles.hpp"

using namespace orvane::platform;

namespace {

struct NoShell : ShellEvents {
    void window_event(const WindowEvent&) override {}
    void tray_menu(std::string_view) override {}
    void exit_requested() override {}
};

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(500);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // The web views' storage goes to the run's folder (under_display.sh names it; the script
    // removes it), never the current one.
    const char* dir = std::getenv("ORVANE_TEST_OUT");
    if (dir == nullptr) {
        std::fprintf(stderr, "run it through bench/overlay_show.sh\n");
        return 1;
    }
    auto opened = DesktopHost::open(DesktopOptions{"app.orvane.bench", std::string(dir) + "/webview", std::string(dir) + "/icons"});
    if (!opened) {
        std::fprintf(stderr, "no display: %s\n", opened.error().c_str());
        return 1;
    }
    DesktopHost& host = **opened;
    testing::MapPages pages;
    pages.page("/overlay.html", "<!doctype html><body style=\"background:#201e1d\"></body>", "default-src 'self'");
    pages.page("/other.html", "<!doctype html><body style=\"background:#2f6f5e\"></body>", "default-src 'self'");
    NoShell shell;
    testing::EchoSink sink;
    host.bind(&pages, &shell);
    host.set_sink(&sink);
    WindowSettings other;
    other.label = "other";
    other.page = "other.html";
    other.title = "other";
    other.size = {640, 480};
    WindowSettings overlay = other;
    overlay.label = "overlay";
    overlay.page = "overlay.html";
    overlay.size = {800, 600};
    overlay.resizable = false;
    overlay.visible = false;
    overlay.focus = false;
    overlay.decorations = false;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    WindowHost& w = host.windows();
    if (!w.create(other) || !w.create(overlay)) return 1;
    OverlayDesk& desk = *host.overlay_desk();
    pump_until([&] { return host.xid("other") != 0 && host.xid("overlay") != 0; }, std::chrono::seconds(10));

    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        w.hide("overlay");
        w.set_focus("other");
        pump_until([&] { return w.is_focused("other") == true; }, std::chrono::seconds(2));
        pump_until([] { return false; }, std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        std::optional<bool> ok;
        if (auto rect = desk.monitor_rect(0)) desk.fit_overlay_to_monitor(*rect);
        w.show("overlay");
        w.set_always_on_top("overlay", true);
        desk.force_window_front([&](bool result) { ok = result; });
        pump_until([&] { return ok.has_value(); }, std::chrono::seconds(5));
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("round %d: %.1f ms%s\n", i + 1, took, ok == true ? "" : " (not active)");
        if (ok == true) ms.push_back(took);
    }
    if (ms.empty()) {
        std::printf("never active\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median %.1f ms over %zu rounds\n", ms[ms.size() / 2], ms.size());
    return 0;
}
