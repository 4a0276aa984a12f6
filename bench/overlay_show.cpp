// How long the overlay takes from the show to being mapped and named active by the window
// manager: bench/overlay_show.sh runs it under its own Xvfb and openbox.
// Each round hides the overlay, waits for another window to be active, then shows it the way
// the application does (fit, show, keep above, force to the front) and times the answer.
// Prints every round and the median in ms.
//   overlay_show [rounds]                a stub page: the window alone
//   overlay_show card [rounds]           the real overlay page over the real commands, the window
//                                        made on the first show as the application makes it
//   overlay_show card-prepared [rounds]  the same, its page loaded before (as a focus start does)
//   overlay_show card-start [rounds]     as card, in front the program's main window, made and
//                                        loading its page just before (an overlay at a start)
// ORVANE_BENCH_OVERLAY_PAGE names another overlay.html to serve instead, to compare two versions
// of the page in one build; ORVANE_BENCH_SHOTS a folder for screenshots of the first two shows.
// The card modes also time the show to the page's "card drawn" mark (its card for the context's
// target painted) and to the card on the screen, read from the X server's pixels (right under
// the script's Xvfb, which has no compositor), the first show apart from the later ones.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ground/app.hpp"
#include "app/ground/assets.hpp"
#include "app/ground/context.hpp"
#include "app/shell/pages.hpp"
#include "app/shell/setup.hpp"
#include "app/shell/startup.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_windows.hpp"
#include "platform/linux/desktop_host.hpp"
#include "platform/page_interface.hpp"
#include "platform/tests/host_doubles.hpp"

using namespace orvane::platform;
using Steady = std::chrono::steady_clock;
using Json = nlohmann::json;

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

double ms_between(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Tells the bench when the page marks "card drawn", and for which target.
constexpr std::string_view kProbe = R"(new PerformanceObserver((list) => {
  for (const e of list.getEntries())
    if (e.name === "card drawn")
      window.__ORVANE__.core.invoke("bench_card_drawn", { target: e.detail?.target ?? null }).catch(() => {});
}).observe({ type: "mark", buffered: true });
)";

// The program's own pages, the overlay's with the probe first in its head; a stub for the
// window that is in front before each show.
struct CardPages : PageSource {
    const PageSource& real;
    explicit CardPages(const PageSource& pages) : real(pages) {}
    std::optional<PageAsset> load(std::string_view path, std::string_view channel_origin) const override {
        if (path == "/bench-probe.js") return PageAsset{std::string(kProbe), "text/javascript; charset=utf-8", ""};
        if (path == "/other.html")
            return PageAsset{"<!doctype html><body style=\"background:#2f6f5e\"></body>", "text/html; charset=utf-8",
                             "default-src 'self'"};
        auto asset = real.load(path, channel_origin);
        if (asset && path == "/overlay.html") {
            // Another version of the page, for a comparison within one build.
            if (const char* other_page = std::getenv("ORVANE_BENCH_OVERLAY_PAGE")) {
                std::ifstream in(other_page, std::ios::binary);
                asset->body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                // Its inline script is not the packed one its policy names by hash.
                const size_t from = asset->csp.find("; script-src");
                if (from != std::string::npos) {
                    const size_t to = asset->csp.find(';', from + 1);
                    asset->csp.replace(from, to == std::string::npos ? std::string::npos : to - from,
                                       "; script-src 'self' 'unsafe-inline'");
                }
            }
            const size_t head = asset->body.find("<head>");
            if (head != std::string::npos) asset->body.insert(head + 6, "<script src=\"bench-probe.js\"></script>");
        }
        return asset;
    }
};

// The application answers the page's commands; the probe's mark and the page's first calls are
// written down as they arrive (on the loop's thread).
struct CardSink : CommandSink {
    CommandSink& app;
    Steady::time_point start{};
    std::optional<double> first_call;
    mutable std::optional<double> first_listen;
    std::vector<std::pair<std::string, double>> drawn;  // target, ms after `start`
    explicit CardSink(CommandSink& sink) : app(sink) {}
    std::optional<std::string> refusal(const Caller& caller, std::string_view command) const override {
        if (caller.window == "overlay" && command == kEventListen && !first_listen)
            first_listen = ms_between(start, Steady::now());
        return app.refusal(caller, command);
    }
    void invoke(CommandRequest r, ReplyFn reply) override {
        if (r.command == "bench_card_drawn") {
            const Json args = Json::parse(r.args_json, nullptr, false);
            const Json target = args.is_object() ? args.value("target", Json()) : Json();
            drawn.emplace_back(target.is_string() ? target.get<std::string>() : "", ms_between(start, Steady::now()));
            return reply({true, "null"});
        }
        if (r.caller.window == "overlay" && !first_call) first_call = ms_between(start, Steady::now());
        app.invoke(std::move(r), std::move(reply));
    }
    std::optional<double> drawn_for(const std::string& target) const {
        for (const auto& [t, ms] : drawn)
            if (t == target) return ms;
        return std::nullopt;
    }
};

// With ORVANE_BENCH_SHOTS set to a folder, the screen as it is, for a look at what was drawn.
void shot(const char* name) {
    const char* folder = std::getenv("ORVANE_BENCH_SHOTS");
    if (folder == nullptr) return;
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixels =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (pixels == nullptr) return;
    const std::string file = std::string(folder) + "/" + name + ".png";
    gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
}

// What the screen shows where the overlay covers it, read from the X server's pixels (no
// compositor under Xvfb): its corner and a band across its middle, where the card's caption is.
enum class Screen { other, white, plain, card };

Screen read_screen() {
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    auto sum_at = [](GdkPixbuf* p, int x, int y) {
        const guchar* px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
        return int(px[0]) + px[1] + px[2];
    };
    GdkPixbuf* corner = gdk_pixbuf_get_from_window(root, width - 8, height - 8, 1, 1);
    if (corner == nullptr) return Screen::other;
    const int c = sum_at(corner, 0, 0);
    g_object_unref(corner);
    if (c > 700) return Screen::white;  // the web view before its page's first paint
    // The overlay's dimming is grey-brown; the desktop behind is black, the other window green.
    if (c < 150 || c > 300) return Screen::other;
    GdkPixbuf* band = gdk_pixbuf_get_from_window(root, width / 2 - 250, height / 4, 500, height / 2);
    if (band == nullptr) return Screen::plain;
    bool bright = false;
    for (int y = 0; y < gdk_pixbuf_get_height(band) && !bright; y += 2)
        for (int x = 0; x < gdk_pixbuf_get_width(band) && !bright; x += 2) bright = sum_at(band, x, y) > 650;
    g_object_unref(band);
    return bright ? Screen::card : Screen::plain;
}

int card_rounds(DesktopHost& host, const std::string& dir, int rounds, bool prepared, bool at_start) {
    orvane::app::AppContext context;
    const auto made = orvane::app::run_on_context_thread(
        [&] { orvane::app::make_context(context, orvane::app::embedded_asset_tables()); });
    if (!made.started || made.faulted) return 1;
    FakeClock clock;
    FakeLocale locale;
    FakeWindows app_windows;  // the application's own table stays out of the desktop
    orvane::app::App app(context, orvane::app::Services{&clock, &locale, &app_windows}, dir + "/data");
    if (!orvane::app::run_setup(app)) {
        std::fprintf(stderr, "no set-up\n");
        return 1;
    }
    const orvane::app::EmbeddedPages real(context);
    CardPages pages(real);
    NoShell shell;
    CardSink sink(app);
    host.bind(&pages, &shell);
    host.set_sink(&sink);
    // Nothing of this function's is left to the host, however it returns.
    struct Unbind {
        DesktopHost& host;
        ~Unbind() {
            host.set_sink(nullptr);
            host.bind(nullptr, nullptr);
        }
    } unbind{host};
    WindowSettings other;
    other.label = "other";
    other.page = "other.html";
    other.title = "other";
    other.size = {640, 480};
    WindowSettings overlay;
    for (const WindowSettings& s : context.config.windows) {
        if (s.label == "overlay") overlay = s;
        // At a start the program's main window loads its page in the same web process.
        if (s.label == "main" && at_start) {
            other = s;
            other.visible = true;
        }
    }
    const std::string front = other.label;
    WindowHost& w = host.windows();
    if (overlay.label.empty() || !w.create(other) || !w.create(overlay)) return 1;
    OverlayDesk& desk = *host.overlay_desk();
    pump_until([&] { return host.xid(front) != 0; }, std::chrono::seconds(10));
    std::printf("the overlay's window is made %s\n", overlay.deferred ? "on first use" : "at the start");
    if (prepared) {
        // A focus start loads the page ahead of the first show.
        sink.start = Steady::now();
        w.prepare("overlay");
        pump_until([&] { return sink.first_call.has_value(); }, std::chrono::seconds(20));
        pump_until([] { return false; }, std::chrono::milliseconds(500));
        std::printf("prepared: the page's first call %.1f ms after the window was asked for\n", sink.first_call.value_or(-1));
        sink.first_call.reset();
        sink.first_listen.reset();
    }

    std::vector<double> active_ms, drawn_ms, screen_ms;
    for (int i = 0; i < rounds; ++i) {
        w.hide("overlay");
        w.set_focus(front);
        pump_until([&] { return w.is_focused(front) == true; }, std::chrono::seconds(2));
        pump_until([] { return false; }, std::chrono::milliseconds(i == 0 ? 300 : 100));
        const std::string target = "bench-target-" + std::to_string(i + 1);
        sink.start = Steady::now();
        // As the application shows it: the window made, the context sent, then on the next pass
        // of the loop the fit, the show, keep above and the front.
        w.prepare("overlay");
        host.deliver({"overlay:context", Json{{"target", target}, {"task", nullptr}}.dump(), "overlay"});
        std::optional<bool> ok;
        std::optional<double> active;
        host.post([&] {
            if (auto rect = desk.monitor_rect(0)) desk.fit_overlay_to_monitor(*rect);
            w.show("overlay");
            w.set_always_on_top("overlay", true);
            desk.force_window_front([&](bool result) {
                ok = result;
                active = ms_between(sink.start, Steady::now());
            });
        });
        // The screen is read every 10 ms or so until the card is on it: how long it was white or
        // plain before, and when the card came.
        std::optional<double> on_screen;
        double white_ms = 0, plain_ms = 0;
        Steady::time_point last_read = sink.start;
        Screen was = Screen::other;
        pump_until([&] {
            const auto now = Steady::now();
            if (!on_screen && now - last_read >= std::chrono::milliseconds(10)) {
                const double step = ms_between(last_read, now);
                if (was == Screen::white) white_ms += step;
                if (was == Screen::plain) plain_ms += step;
                was = read_screen();
                last_read = Steady::now();
                if (was == Screen::card) {
                    on_screen = ms_between(sink.start, last_read);
                    if (i < 2) shot(i == 0 ? "first-on-screen" : "second-on-screen");
                }
            }
            return ok.has_value() && sink.drawn_for(target).has_value() && on_screen.has_value();
        }, std::chrono::seconds(20));
        const auto card = sink.drawn_for(target);
        if (i < 2) shot(i == 0 ? "first-show" : "second-show");
        if (i == 0) {
            std::printf("first show: active %.1f ms%s, card drawn %.1f ms, on screen %.1f ms (white %.0f ms, plain %.0f ms "
                        "before; the page's first call %.1f ms, first listen %.1f ms)\n",
                        active.value_or(-1), ok == true ? "" : " (not active)", card.value_or(-1), on_screen.value_or(-1),
                        white_ms, plain_ms, sink.first_call.value_or(-1), sink.first_listen.value_or(-1));
        } else {
            std::printf("round %d: active %.1f ms%s, card drawn %.1f ms, on screen %.1f ms (white %.0f ms, plain %.0f ms)\n",
                        i + 1, active.value_or(-1), ok == true ? "" : " (not active)", card.value_or(-1),
                        on_screen.value_or(-1), white_ms, plain_ms);
            if (ok == true) active_ms.push_back(*active);
            if (card) drawn_ms.push_back(*card);
            if (on_screen) screen_ms.push_back(*on_screen);
        }
        if (!card) {
            std::printf("the card for %s was never drawn\n", target.c_str());
            return 1;
        }
    }
    if (!active_ms.empty())
        std::printf("later shows: median active %.1f ms, card drawn %.1f ms, on screen %.1f ms over %zu rounds\n",
                    median(active_ms), median(drawn_ms), median(screen_ms), active_ms.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 && std::atoi(argv[1]) == 0 ? argv[1] : "";
    const int first_number = mode.empty() ? 1 : 2;
    const int rounds = argc > first_number ? std::max(1, std::atoi(argv[first_number])) : 21;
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
    if (mode == "card" || mode == "card-prepared" || mode == "card-start")
        return card_rounds(host, dir, rounds, mode == "card-prepared", mode == "card-start");
    if (!mode.empty()) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 1;
    }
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
