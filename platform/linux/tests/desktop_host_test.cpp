// The desktop host on a real X server (run by under_display.sh): windows from the table, the
// pages from the app's scheme under their policy, a command round trip from two windows, events
// as arguments, the mini window kept above at its sizes, close requests, the tray, and a
// screenshot of the screen for a look.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include "platform/linux/desktop_host.hpp"
#include "platform/linux/host_clock.hpp"
#include "platform/tests/host_doubles.hpp"

namespace orvane::platform {
namespace {

using Json = nlohmann::json;

constexpr const char* kPolicy =
    "default-src 'self'; connect-src 'self' ipc:; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "script-src 'self'";

constexpr const char* kMainHtml = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/main.js"></script>
<script>window.__ORVANE__.core.invoke("report", { inline: true });</script>
</head><body style="margin:0;background:#2f6f5e;color:#f4efe2;font:28px sans-serif">
<h1 id="t" style="margin:40px">main</h1></body></html>)";

constexpr const char* kMainJs = R"(const o = window.__ORVANE__;
const report = (what) => o.core.invoke("report", what);
report({ stored: localStorage.getItem("orvane:probe") });
o.core.invoke("echo", { n: 1 }).then((a) => report({ round: a }), (e) => report({ roundError: String(e) }));
o.core.invoke("slow", { n: 2 }).then((a) => report({ slow: a }));
o.core.invoke("fails").catch((e) => report({ failed: e }));
o.core.invoke("denied").catch((e) => report({ denied: e }));
o.event.listen("ping", (e) => {
  report({ event: e });
  localStorage.setItem("orvane:probe", JSON.stringify(e.payload));
  location.href = "https://example.invalid/";
}).then(() => report({ listening: "main" }));
// What a hostile script can post past the page interface.
const raw = window.webkit.messageHandlers.orvane;
raw.postMessage('{"cmd":"echo","args":{"n":3}}\u0000x').then((t) => report({ nul: JSON.parse(t) }));
raw.postMessage('{"cmd":"echo","args":' + "[".repeat(47000) + "]".repeat(47000) + "}")
  .then((t) => report({ deep: JSON.parse(t) }));
addEventListener("DOMContentLoaded", () => {
  document.getElementById("t").textContent = "Лурвен: main";
  // A link clicked by the page's script, not by a person.
  const a = document.createElement("a");
  a.href = "https://example.invalid/clicked";
  document.body.append(a);
  a.click();
});
)";

constexpr const char* kMiniHtml = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/mini.js"></script></head>
<body style="margin:0;background:#e0734a;color:#fff;font:20px sans-serif"><div data-orvane-drag-region
style="padding:10px">25:00 mini</div></body></html>)";

constexpr const char* kMiniJs = R"(const o = window.__ORVANE__;
addEventListener("storage", (e) => o.core.invoke("report", { storage: e.key, value: e.newValue }));
o.core.invoke("echo", { from: "mini" }).then((a) => o.core.invoke("report", { mini: a }));
// Every tick and bell the page is handed, in the order it is handed them.
let seen = 0;
// A running clock in the pages' font, handed to the host and back with the pages' own module.
let hosted = null;
let box = null;
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = async (done) => { for (let i = 0; i < 300 && !done(); i++) await frames(); return done(); };
const onClock = async ({ payload }) => {
  if (payload === "build") {
    box = document.createElement("div");
    box.style.cssText = "position:fixed;left:0;top:0;width:266px;height:48px;background:#8a5a44";
    box.innerHTML = '<style>@font-face{font-family:"Figtree";font-weight:300 900;' +
      'src:url("/fonts/figtree-latin.woff2") format("woff2")}' +
      "#clock{position:absolute;left:14px;top:9px;font:600 30px/1 Figtree,sans-serif;" +
      "font-variant-numeric:tabular-nums;color:#fff}#clock.is-host-drawn{-webkit-text-fill-color:transparent}</style>" +
      '<div id="clock">12:34</div>';
    document.body.append(box);
    await document.fonts.load('600 30px "Figtree"');
    const { hostClock } = await import("/js/shell/mini-clock.js");
    hosted = hostClock(box.querySelector("#clock"));
    await frames();
    const r = box.querySelector("#clock").getBoundingClientRect();
    return o.core.invoke("report", { clockBuilt: [r.left, r.top, r.width, r.height] });
  }
  const clock = box.querySelector("#clock");
  if (payload === "hand") {
    hosted.update({ event: "tick", field: "elapsed_secs", format: "stopwatch" });
    await until(() => clock.classList.contains("is-host-drawn"));
    await frames();
    return o.core.invoke("report", { clockHanded: clock.classList.contains("is-host-drawn") });
  }
  if (payload === "back") {
    hosted.update(null);
    return o.core.invoke("report", { clockBack: !clock.classList.contains("is-host-drawn") });
  }
  box.remove();
  return o.core.invoke("report", { clockGone: true });
};
Promise.all([...["tick", "bell"].map((name) => o.event.listen(name, (e) =>
  o.core.invoke("report", { heard: { name, payload: e.payload, n: ++seen } }))), o.event.listen("clock", onClock)])
  .then(() => o.core.invoke("report", { miniListening: true }));
)";

// A page that starts listening only once its script has run: what was sent to it before must
// still reach it.
constexpr const char* kLateJs = R"(const o = window.__ORVANE__;
o.event.listen("hello", (e) => o.core.invoke("report", { late: e.payload }));
)";

// A page that reloads itself, as a change of language does. Loaded anew it listens late, as a
// slow start would, and right behind its listen (unawaited) it pokes the test a few times; the
// test answers each poke with a newer event at once, on the loop, as a command's event is sent.
constexpr const char* kReloadJs = R"(const o = window.__ORVANE__;
const life = Number(sessionStorage.getItem("life") || 0) + 1;
sessionStorage.setItem("life", String(life));
const report = (what) => o.core.invoke("report", what);
const listen = () => {
  o.event.listen("hello", (e) => report({ reloaded: { life, n: e.payload.n } }));
  for (let i = 0; i < 20; i++) o.core.invoke("poke", { life, i });
};
if (life === 1) {
  listen();
  o.event.listen("again", () => location.reload()).then(() => report({ reloadReady: life }));
} else {
  report({ reloadStarted: life });
  setTimeout(listen, 400);
}
)";

struct Recorder : ShellEvents {
    std::vector<WindowEvent> events;
    std::vector<std::string> picks;
    void window_event(const WindowEvent& e) override { events.push_back(e); }
    void tray_menu(std::string_view id) override { picks.emplace_back(id); }
    void exit_requested() override {}
};

// The session's reader as far as the windows ask it: whether the mini window may map yet.
struct RuleReader final : Foreground {
    std::atomic<bool> ready{true};
    std::atomic<bool> role_late{false};
    std::optional<ForegroundWindow> foreground_window() override { return std::nullopt; }
    uint32_t idle_seconds() override { return 0; }
    bool init_address_reader() override { return false; }
    std::optional<std::string> browser_address(const ForegroundWindow&) override { return std::nullopt; }
    bool mini_window_ready() const override { return ready; }
    bool mini_role_written_late() const override { return role_late; }
};

std::string read_file(const std::filesystem::path& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// One host for the whole program: GTK opens the display once.
struct Desktop {
    RuleReader reader;
    testing::EchoSink sink;
    testing::MapPages pages;
    Recorder shell;
    std::unique_ptr<DesktopHost> host;
    std::filesystem::path out;

    Desktop() {
        const char* o = std::getenv("ORVANE_TEST_OUT");
        out = o ? o : std::filesystem::temp_directory_path();
        // Every run starts with empty local storage, but the second start of the same folder.
        if (std::getenv("ORVANE_TEST_SECOND_RUN") == nullptr) std::filesystem::remove_all(out / "webview");
        DesktopOptions options;
        options.identifier = "app.orvane.test";
        options.web_data_dir = out / "webview";
        options.icon_dir = out / "icons";
        options.foreground = &reader;
        auto opened = DesktopHost::open(options);
        if (!opened) {
            std::fprintf(stderr, "no display: %s\n", opened.error().c_str());
            std::abort();
        }
        host = std::move(*opened);
        pages.page("/index.html", kMainHtml, kPolicy);
        pages.script("/main.js", kMainJs);
        pages.page("/mini.html", kMiniHtml, kPolicy);
        pages.script("/mini.js", kMiniJs);
        pages.page("/overlay.html", "<!doctype html><title>overlay</title>", kPolicy);
        pages.page("/late.html", R"(<!doctype html><html><head><script src="/late.js"></script></head></html>)",
                   kPolicy);
        pages.script("/late.js", kLateJs);
        pages.page("/reload.html", R"(<!doctype html><html><head><script src="/reload.js"></script></head></html>)",
                   kPolicy);
        pages.script("/reload.js", kReloadJs);
        // The pages' own clock module, with what it imports, and their font.
        const std::filesystem::path ui = std::filesystem::path(ORVANE_BUILD_SOURCE_DIR) / "ui";
        for (const auto& e : std::filesystem::recursive_directory_iterator(ui / "js"))
            if (e.is_regular_file() && e.path().extension() == ".js")
                pages.script("/" + e.path().lexically_relative(ui).generic_string(), read_file(e.path()));
        pages.files["/fonts/figtree-latin.woff2"] = PageAsset{read_file(ui / "fonts/figtree-latin.woff2"), "font/woff2", ""};
        host->bind(&pages, &shell);
        host->set_sink(&sink);
    }

    // Turns the loop until `done` holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            host->iterate();
            g_usleep(2000);
        }
        return done();
    }
    void pump_for(std::chrono::milliseconds t) {
        pump_until([] { return false; }, t);
    }

    // The "report" calls the pages made, as parsed arguments.
    std::vector<Json> reports() {
        std::lock_guard lock(sink.mu);
        std::vector<Json> out;
        for (const auto& r : sink.seen)
            if (r.command == "report") out.push_back(Json::parse(r.args_json));
        return out;
    }
    std::optional<Json> report(const std::string& key) {
        for (const Json& r : reports())
            if (r.contains(key)) return r;
        return std::nullopt;
    }
    bool has_report(const std::string& key) { return report(key).has_value(); }
    // The ticks and bells the mini page was handed, in order: name and payload.
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        for (const Json& r : reports())
            if (r.contains("heard")) out.push_back(r["heard"]["name"].get<std::string>() + r["heard"]["payload"].dump());
        return out;
    }
};

Desktop& desktop() {
    static Desktop* d = new Desktop;
    return *d;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string fmt_hex(unsigned long xid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", xid);
    return buf;
}

std::string xwininfo(unsigned long xid) { return run("xwininfo -id " + std::to_string(xid) + " 2>&1"); }

int geometry_value(const std::string& info, const std::string& key) {
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
}

WindowSettings table_row(std::string label, std::string page, LogicalSize size, bool framed) {
    WindowSettings w;
    w.label = std::move(label);
    w.page = std::move(page);
    w.title = "Лурвен";
    w.size = size;
    if (framed) {
        w.min_size = LogicalSize{900, 600};
    } else {
        w.resizable = false;
        w.visible = false;
        w.focus = false;
        w.decorations = false;
        w.transparent = true;
        w.always_on_top = true;
        w.skip_taskbar = true;
    }
    return w;
}

GtkWindow* toplevel(const std::string& role) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        const char* r = gtk_window_get_role(GTK_WINDOW(l->data));
        if (r && role == r) found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

TEST(DesktopHost, WindowsComeFromTheTableWithOnlyMainVisible) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    ASSERT_TRUE(w.create(table_row("main", "index.html", {1100, 720}, true)).has_value());
    ASSERT_TRUE(w.create(table_row("overlay", "overlay.html", {800, 600}, false)).has_value());
    ASSERT_TRUE(w.create(table_row("mini", "mini.html", {266, 48}, false)).has_value());
    EXPECT_FALSE(w.create(table_row("mini", "mini.html", {266, 48}, false)).has_value());
    w.hide("overlay");
    w.hide("mini");
    ASSERT_TRUE(d.pump_until([&] { return d.host->xid("main") != 0 && xwininfo(d.host->xid("main")).find("IsViewable") != std::string::npos; }));
    EXPECT_EQ(w.is_visible("main"), std::optional<bool>(true));
    EXPECT_EQ(w.is_visible("mini"), std::optional<bool>(false));
    EXPECT_EQ(w.is_visible("overlay"), std::optional<bool>(false));
    EXPECT_EQ(w.is_visible("elsewhere"), std::nullopt);
    const std::string main_info = xwininfo(d.host->xid("main"));
    EXPECT_EQ(geometry_value(main_info, "Width: "), 1100) << main_info;
    EXPECT_EQ(geometry_value(main_info, "Height: "), 720) << main_info;
    for (std::string label : {"mini", "overlay"}) {
        const unsigned long id = d.host->xid(label);
        if (id != 0) {
            EXPECT_EQ(xwininfo(id).find("IsViewable"), std::string::npos) << label;
        }
    }
}

TEST(DesktopHost, PagesRoundTripCommandsUnderTheirPolicy) {
    Desktop& d = desktop();
    ASSERT_TRUE(d.pump_until([&] {
        return d.has_report("round") && d.has_report("slow") && d.has_report("failed") && d.has_report("denied") &&
               d.has_report("listening");
    })) << "reports: " << Json(d.reports()).dump();
    EXPECT_EQ(d.report("round")->at("round"), Json::parse(R"({"window":"main","cmd":"echo","args":{"n":1}})"));
    EXPECT_EQ(d.report("slow")->at("slow")["args"], Json::parse(R"({"n":2})"));
    EXPECT_EQ(d.report("failed")->at("failed"), "не вышло: \"кавычки\" и </script>");
    EXPECT_EQ(d.report("denied")->at("denied"), "Command denied not allowed by ACL");
    EXPECT_EQ(d.host->page_uri("main"), "orvane://app/index.html");
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("nul") && d.has_report("deep"); }));
    EXPECT_EQ(d.report("nul")->at("nul"), Json::parse(R"({"err":"bad request: a line must be one JSON object"})"));
    EXPECT_EQ(d.report("deep")->at("deep"), Json::parse(R"({"err":"bad request: JSON nests deeper than 512 levels"})"));
    // The inline script has no hash in the policy, so it never ran.
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(d.has_report("inline"));
}

TEST(DesktopHost, EventsArriveAsArgumentsAndNavigationStaysHome) {
    Desktop& d = desktop();
    // mini's page loads while hidden: its echo names its own window.
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("mini"); }));
    EXPECT_EQ(d.report("mini")->at("mini")["window"], "mini");

    const std::string payload = R"({"text":"\"'); report({evil:1}); //</script>`${1}`","n":[1,2]})";
    d.host->deliver({"ping", payload, "mini"});  // mini does not listen; main is not addressed
    d.host->deliver({"unheard", "1", ""});
    d.host->deliver({"ping", payload, ""});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("event"); }));
    const Json event = d.report("event")->at("event");
    EXPECT_EQ(event["event"], "ping");
    EXPECT_EQ(event["payload"], Json::parse(payload));
    EXPECT_TRUE(event["id"].is_number());
    EXPECT_FALSE(d.has_report("evil"));
    size_t events = 0;
    for (const Json& r : d.reports()) events += r.contains("event");
    EXPECT_EQ(events, 1u);

    // Both windows share one web context: main's write reaches mini as a storage event.
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("storage"); }));
    EXPECT_EQ(d.report("storage")->at("storage"), "orvane:probe");
    // The page asked to leave for the web; it stays on its own page.
    d.pump_for(std::chrono::milliseconds(500));
    EXPECT_EQ(d.host->page_uri("main"), "orvane://app/index.html");
    // ...and neither a script's navigation nor its a.click() is a person's click: nothing was
    // handed to the browser.
    EXPECT_FALSE(std::filesystem::exists(d.out / "opened.txt"));
}

// A hidden page keeps only the latest clock-only tick, handed over before the next other event
// or at the show; every other event reaches it in order, so a count it keeps stays the same.
TEST(DesktopHost, AHiddenPageKeepsOnlyTheLatestClockOnlyTick) {
    Desktop& d = desktop();
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("miniListening"); }));
    ASSERT_EQ(d.host->windows().is_visible("mini"), std::optional<bool>(false));
    auto tick = [&](int n, bool clock_only) { d.host->deliver({"tick", std::to_string(n), "", clock_only}); };
    tick(1, true);
    tick(2, true);
    d.host->deliver({"bell", "1", ""});
    tick(3, false);  // a change of state reaches a hidden page as it comes
    tick(4, true);
    d.host->deliver({"bell", "2", "mini"});
    tick(5, true);
    tick(6, true);
    auto heard = [&] { return d.heard(); };
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == 5; })) << heard().size();
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(heard(), (std::vector<std::string>{"tick2", "bell1", "tick3", "tick4", "bell2"}));
    d.host->windows().show("mini");
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == 6; }));
    EXPECT_EQ(heard().back(), "tick6");
    // Shown, every tick goes through.
    tick(7, true);
    tick(8, true);
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == 8; }));
    EXPECT_EQ(heard()[6], "tick7");
    d.host->windows().hide("mini");
}

// A minimized window is as good as hidden for the clock: GTK still calls it visible, but no one
// sees its page. It keeps the latest tick and gets it when it is restored.
TEST(DesktopHost, AMinimizedPageKeepsOnlyTheLatestClockOnlyTick) {
    Desktop& d = desktop();
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("miniListening"); }));
    auto heard = [&] { return d.heard(); };
    auto tick = [&](int n) { d.host->deliver({"tick", std::to_string(n), "", true}); };
    WindowHost& w = d.host->windows();
    w.show("mini");
    tick(20);
    ASSERT_TRUE(d.pump_until([&] { return !heard().empty() && heard().back() == "tick20"; }));
    // A window manager passes over an iconify asked before it has taken in the window just shown
    // (on a busy machine it may still be mapping it): asked again each second until it is.
    auto asked = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(d.pump_until([&] {
        if (w.is_minimized("mini") == std::optional<bool>(true)) return true;
        if (std::chrono::steady_clock::now() - asked >= std::chrono::seconds(1)) {
            asked = std::chrono::steady_clock::now();
            w.minimize("mini");
        }
        return false;
    }));
    ASSERT_EQ(w.is_visible("mini"), std::optional<bool>(true));
    const size_t before = heard().size();
    tick(21);
    tick(22);
    d.pump_for(std::chrono::milliseconds(500));
    EXPECT_EQ(heard().size(), before) << heard().back();
    w.unminimize("mini");
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == before + 1; }));
    EXPECT_EQ(heard().back(), "tick22");
    w.hide("mini");
}

// With no session the same snapshot comes every second: a clock-only tick that repeats what
// the page was last handed within the same minute does not wake it, shown or at the show after
// a hide; a change of state always goes through, repeated or not.
TEST(DesktopHost, AClockOnlyTickThatRepeatsTheLastIsNotSent) {
    Desktop& d = desktop();
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("miniListening"); }));
    // Away from the turn of a minute, where one repeat goes through again.
    if (g_get_real_time() / G_USEC_PER_SEC % 60 > 50) d.pump_for(std::chrono::seconds(11));
    auto heard = [&] { return d.heard(); };
    const size_t before = heard().size();
    auto tick = [&](int n, bool clock_only) { d.host->deliver({"tick", std::to_string(n), "", clock_only}); };
    d.host->windows().show("mini");
    tick(9, false);
    tick(9, true);
    tick(9, false);
    tick(9, true);
    tick(10, true);
    tick(10, true);
    d.host->windows().hide("mini");
    tick(11, true);
    tick(10, true);  // the latest held one is what the page shows already
    d.host->windows().show("mini");
    d.host->deliver({"bell", "3", "mini"});
    ASSERT_TRUE(d.pump_until([&] { return heard().size() >= before + 4; }));
    d.pump_for(std::chrono::milliseconds(300));
    const std::vector<std::string> all = heard();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{"tick9", "tick9", "tick10", "bell3"}));
    d.host->windows().hide("mini");
}

// The host writes the time as the pages do (format.js: mmss and stopwatch).
TEST(DesktopHost, TheHostWritesTheTimeAsThePagesDo) {
    const struct {
        const char* format;
        double secs;
        const char* text;
    } cases[] = {
        {"mmss", 0, "00:00"},      {"mmss", 59.9, "00:59"},   {"mmss", 61, "01:01"},
        {"mmss", 3600, "60:00"},   {"mmss", 6000, "100:00"},  {"mmss", -5, "00:00"},
        {"stopwatch", 3599, "59:59"}, {"stopwatch", 3600, "1:00:00"}, {"stopwatch", 36125, "10:02:05"},
        {"stopwatch", std::nan(""), "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(clock_text(c.format, c.secs), c.text) << c.format << " " << c.secs;
}

// The mini window's pixels in a rectangle of its view, as the X server has them: RGB.
std::vector<int> mini_pixels(int x, int y, int width, int height) {
    std::vector<int> out;
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(toplevel("mini"))), x, y, width, height);
    if (p == nullptr) return out;
    const int channels = gdk_pixbuf_get_n_channels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    const guchar* px = gdk_pixbuf_get_pixels(p);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            for (int c = 0; c < 3; ++c) out.push_back(px[row * stride + col * channels + c]);
    g_object_unref(p);
    return out;
}

// While a segment runs the host draws the mini clock's time itself. The page hands it over with
// the pages' own module and hides its text; the host's time looks as the page's did; a tick that
// keeps the time's shape wakes no page, a change of state or of shape does; handed back, the
// page is first given the tick it was not woken for.
TEST(DesktopHost, TheHostDrawsARunningClockAsThePageDidAndWakesItForNoTick) {
    Desktop& d = desktop();
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("miniListening"); }));
    auto heard = [&] { return d.heard(); };
    auto tick = [&](int secs, bool clock_only) {
        d.host->deliver({"tick", R"({"elapsed_secs":)" + std::to_string(secs) + "}", "", clock_only});
    };
    d.host->windows().show("mini");
    d.host->deliver({"clock", R"("build")", "mini"});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("clockBuilt"); }));
    const Json r = d.report("clockBuilt")->at("clockBuilt");
    const int x = static_cast<int>(r[0].get<double>()) - 4;
    const int y = static_cast<int>(r[1].get<double>()) - 4;
    const int width = static_cast<int>(r[2].get<double>()) + 8;
    const int height = static_cast<int>(r[3].get<double>()) + 8;
    d.pump_for(std::chrono::milliseconds(300));
    const std::vector<int> by_page = mini_pixels(x, y, width, height);
    ASSERT_FALSE(by_page.empty());
    EXPECT_EQ(d.host->drawn_clock("mini"), std::nullopt);

    d.host->deliver({"clock", R"("hand")", "mini"});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("clockHanded"); }));
    ASSERT_TRUE(d.report("clockHanded")->at("clockHanded").get<bool>());
    EXPECT_EQ(d.host->drawn_clock("mini"), std::optional<std::string>("12:34"));
    d.pump_for(std::chrono::milliseconds(300));
    const std::vector<int> by_host = mini_pixels(x, y, width, height);
    ASSERT_EQ(by_host.size(), by_page.size());
    // Only the antialiasing of the edges may differ, by a few levels: the page's own text left
    // showing under the host's, or a glyph moved by a pixel, differs by far more.
    int worst = 0;
    size_t white = 0;
    for (size_t i = 0; i < by_page.size(); ++i) {
        worst = std::max(worst, std::abs(by_page[i] - by_host[i]));
        if (i % 3 == 0 && by_host[i] > 240 && by_host[i + 1] > 240 && by_host[i + 2] > 240) ++white;
    }
    EXPECT_LE(worst, 24);  // 12 measured; the page's text left under the host's: over 40
    EXPECT_GT(white, 150u);  // the time is drawn at all
    run("import -window " + std::to_string(d.host->xid("mini")) + " " + (d.out / "mini-clock.png").string());

    const size_t before = heard().size();
    tick(755, true);
    tick(756, true);
    ASSERT_TRUE(d.pump_until([&] { return d.host->drawn_clock("mini") == std::optional<std::string>("12:36"); }));
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(heard().size(), before);
    tick(757, false);
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == before + 1; }));
    tick(3600, true);  // 1:00:00 takes another layout
    ASSERT_TRUE(d.pump_until([&] { return heard().size() == before + 2; }));
    tick(3601, true);
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(heard().size(), before + 2);
    EXPECT_EQ(d.host->drawn_clock("mini"), std::optional<std::string>("1:00:01"));

    d.host->deliver({"clock", R"("back")", "mini"});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("clockBack") && heard().size() == before + 3; }));
    EXPECT_TRUE(d.report("clockBack")->at("clockBack").get<bool>());
    EXPECT_EQ(heard().back(), R"(tick{"elapsed_secs":3601})");
    EXPECT_EQ(d.host->drawn_clock("mini"), std::nullopt);
    d.host->deliver({"clock", R"("remove")", "mini"});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("clockGone"); }));
    d.host->windows().hide("mini");
}

TEST(DesktopHost, MiniIsKeptAboveAtItsSizes) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    w.show("mini");
    w.set_always_on_top("mini", true);
    ASSERT_TRUE(w.set_size("mini", {266, 92}).has_value());
    EXPECT_FALSE(w.set_size("nothing", {266, 92}).has_value());
    ASSERT_TRUE(d.pump_until([&] {
        const unsigned long id = d.host->xid("mini");
        if (id == 0) return false;
        const std::string info = xwininfo(id);
        return info.find("IsViewable") != std::string::npos && geometry_value(info, "Height: ") == 92;
    }));
    const std::string id = std::to_string(d.host->xid("mini"));
    EXPECT_NE(run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    EXPECT_NE(run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
    EXPECT_EQ(geometry_value(xwininfo(d.host->xid("mini")), "Width: "), 266);
    EXPECT_EQ(w.is_visible("mini"), std::optional<bool>(true));

    ASSERT_TRUE(w.set_size("mini", {300, 56}).has_value());
    ASSERT_TRUE(d.pump_until([&] {
        const std::string info = xwininfo(d.host->xid("mini"));
        return geometry_value(info, "Width: ") == 300 && geometry_value(info, "Height: ") == 56;
    }, std::chrono::seconds(3))) << xwininfo(d.host->xid("mini"));
    ASSERT_TRUE(w.set_size("mini", {266, 48}).has_value());
    ASSERT_TRUE(d.pump_until([&] {
        const std::string info = xwininfo(d.host->xid("mini"));
        return geometry_value(info, "Width: ") == 266 && geometry_value(info, "Height: ") == 48;
    }));
    d.pump_for(std::chrono::milliseconds(500));
    const std::string shot = (d.out / "desktop_host.png").string();
    run("import -window root " + shot);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// Whether the mini window is mapped, as the X server says.
bool mini_viewable(Desktop& d) {
    const unsigned long id = d.host->xid("mini");
    return id != 0 && xwininfo(id).find("IsViewable") != std::string::npos;
}

bool hide_mini(Desktop& d) {
    d.host->windows().hide("mini");
    return d.pump_until([&] { return !mini_viewable(d); });
}

// sway's XWayland reads the role only from a change made after it took note of the window, which
// it does by listening to the window's focus changes: the mini window's first showing waits until
// something listens so (here the test, as the compositor), and the role is written again before
// the window maps.
TEST(DesktopHost, MiniRoleIsWrittenAgainOnceTheCompositorListens) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    const auto viewable = [&] { return mini_viewable(d); };
    ASSERT_TRUE(hide_mini(d));
    d.pump_for(std::chrono::milliseconds(200));  // the window manager lets go of the withdrawn window
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(wm), 0);
    const xcb_window_t mini = static_cast<xcb_window_t>(d.host->xid("mini"));
    auto* role = xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, 14, "WM_WINDOW_ROLE"), nullptr);
    ASSERT_NE(role, nullptr);

    d.reader.role_late = true;
    w.show("mini");
    d.pump_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(viewable());
    const uint32_t listen = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(wm, mini, XCB_CW_EVENT_MASK, &listen);
    xcb_flush(wm);
    EXPECT_TRUE(d.pump_until(viewable, std::chrono::seconds(2)));
    // What the compositor heard, in order: the role, then the map.
    std::vector<std::string> heard;
    d.pump_for(std::chrono::milliseconds(200));
    while (xcb_generic_event_t* e = xcb_poll_for_event(wm)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == role->atom)
            heard.push_back("role");
        if (type == XCB_MAP_NOTIFY) heard.push_back("map");
        std::free(e);
    }
    std::free(role);
    xcb_disconnect(wm);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "role");
    EXPECT_NE(std::find(heard.begin(), heard.end(), "map"), heard.end());
    d.reader.role_late = false;
}

// Under sway the mini window would take the focus as it maps until the reader has asked for the
// rule against it: a showing asked before waits for the reader (the application finds it shown,
// and a hide meanwhile cancels it), and a reader that never says so is waited for a bounded time.
TEST(DesktopHost, MiniMapsOnlyOnceTheReaderLetsIt) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    const auto viewable = [&] { return mini_viewable(d); };
    ASSERT_TRUE(hide_mini(d));

    d.reader.ready = false;
    w.show("mini");
    d.pump_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(viewable());
    EXPECT_EQ(w.is_visible("mini"), std::optional<bool>(true));
    d.reader.ready = true;
    EXPECT_TRUE(d.pump_until(viewable, std::chrono::seconds(2)));
    w.hide("mini");
    ASSERT_TRUE(d.pump_until([&] { return !viewable(); }));

    d.reader.ready = false;
    w.show("mini");
    d.pump_for(std::chrono::milliseconds(200));
    w.hide("mini");
    d.pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(w.is_visible("mini"), std::optional<bool>(false));
    d.reader.ready = true;
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(viewable());

    d.reader.ready = false;
    w.show("mini");
    d.pump_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(viewable());
    EXPECT_TRUE(d.pump_until(viewable, std::chrono::seconds(6)));
    d.reader.ready = true;
}

TEST(DesktopHost, CloseRequestsAreStoppedAndHandedOver) {
    Desktop& d = desktop();
    for (std::string label : {"main", "mini"}) {
        GtkWindow* win = toplevel(label);
        ASSERT_NE(win, nullptr) << label;
        gtk_window_close(win);
        ASSERT_TRUE(d.pump_until([&] {
            for (const WindowEvent& e : d.shell.events)
                if (e.label == label && e.kind == WindowEventKind::close_requested) return true;
            return false;
        })) << label;
        // Still there: what a close means is the application's choice.
        EXPECT_EQ(d.host->windows().is_visible(label), std::optional<bool>(true)) << label;
    }
    d.host->windows().hide("mini");
    ASSERT_TRUE(d.pump_until([&] { return d.host->windows().is_visible("mini") == std::optional<bool>(false); }));
}

TEST(DesktopHost, TheTrayIsBuiltEvenWithoutAStatusNotifierHost) {
    Desktop& d = desktop();
    Tray* tray = d.host->tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->built());
    ASSERT_TRUE(tray->build({"main", "Лурвен", {{"show", "Открыть"}, {"quit", "Выход"}}}).has_value());
    EXPECT_TRUE(tray->built());
    tray->set_item_text("show", "Open");
    tray->set_tooltip("Lurven");
    EXPECT_TRUE(std::filesystem::exists(d.out / "icons" / "app.orvane.test.png"));
}

// The program's second run over the first run's web data (see CMakeLists.txt).
TEST(DesktopHost, LocalStorageSurvivesARestart) {
    if (std::getenv("ORVANE_TEST_SECOND_RUN") == nullptr) GTEST_SKIP() << "runs in the second start";
    Desktop& d = desktop();
    ASSERT_TRUE(d.host->windows().create(table_row("main", "index.html", {1100, 720}, true)).has_value());
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("stored"); }));
    const Json stored = d.report("stored")->at("stored");
    ASSERT_TRUE(stored.is_string()) << stored.dump();
    EXPECT_EQ(Json::parse(stored.get<std::string>())["n"], Json::parse("[1,2]"));
}

TEST(DesktopHost, ADeferredWindowIsBuiltOnFirstUse) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    WindowSettings spare = table_row("spare", "overlay.html", {320, 200}, false);
    spare.deferred = true;
    ASSERT_TRUE(w.create(spare).has_value());
    EXPECT_FALSE(w.create(spare).has_value());
    EXPECT_TRUE(w.exists("spare"));
    EXPECT_EQ(w.is_visible("spare"), std::optional<bool>(false));
    // Hiding and titling a window never shown build nothing.
    w.hide("spare");
    w.set_title("spare", "later");
    d.pump_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(w.is_built("spare"));
    EXPECT_EQ(toplevel("spare"), nullptr);
    // Prepared: built and loaded, still hidden; then shown at once with the title it was given.
    w.prepare("spare");
    ASSERT_TRUE(d.pump_until([&] { return w.is_built("spare") && d.host->xid("spare") != 0; }));
    EXPECT_EQ(w.is_visible("spare"), std::optional<bool>(false));
    ASSERT_NE(toplevel("spare"), nullptr);
    EXPECT_STREQ(gtk_window_get_title(toplevel("spare")), "later");
    w.show("spare");
    ASSERT_TRUE(d.pump_until([&] { return xwininfo(d.host->xid("spare")).find("IsViewable") != std::string::npos; }));
    EXPECT_EQ(w.is_visible("spare"), std::optional<bool>(true));
    w.hide("spare");
    ASSERT_TRUE(d.pump_until([&] { return w.is_visible("spare") == std::optional<bool>(false); }));
}

TEST(DesktopHost, EventsSentBeforeAPageListensReachItWhenItDoes) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    WindowSettings late = table_row("late", "late.html", {320, 200}, false);
    late.deferred = true;
    ASSERT_TRUE(w.create(late).has_value());
    // Built and sent to at once, long before its page has loaded and listens.
    w.prepare("late");
    d.host->deliver({"hello", R"({"n":1})", "late"});
    d.host->deliver({"hello", R"({"n":2})", "late"});
    ASSERT_TRUE(d.pump_until([&] {
        size_t n = 0;
        for (const Json& r : d.reports()) n += r.contains("late");
        return n == 2;
    }));
    std::vector<Json> got;
    for (const Json& r : d.reports())
        if (r.contains("late")) got.push_back(r["late"]);
    EXPECT_EQ(got, (std::vector<Json>{Json{{"n", 1}}, Json{{"n", 2}}}));
    // Once listening, events come as they are sent.
    d.host->deliver({"hello", R"({"n":3})", "late"});
    ASSERT_TRUE(d.pump_until([&] {
        size_t n = 0;
        for (const Json& r : d.reports()) n += r.contains("late");
        return n == 3;
    }));
}

// A page loaded anew starts with no listeners: what its window was sent after the old page went
// reaches the new one when it listens, in order, and before anything sent after its listen.
TEST(DesktopHost, EventsSentWhileAPageReloadsReachTheNewPageFirst) {
    Desktop& d = desktop();
    WindowSettings row = table_row("reload", "reload.html", {320, 200}, false);
    ASSERT_TRUE(d.host->windows().create(row).has_value());
    auto heard = [&](int life) {
        std::vector<int> out;
        for (const Json& r : d.reports())
            if (r.contains("reloaded") && r["reloaded"]["life"] == life) out.push_back(r["reloaded"]["n"].get<int>());
        return out;
    };
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("reloadReady"); }));
    d.host->deliver({"hello", R"({"n":1})", "reload"});
    ASSERT_TRUE(d.pump_until([&] { return heard(1).size() == 1; }));
    // Right behind the new page's listen, a newer event.
    d.sink.on_call = [&](const CommandRequest& r) {
        const Json args = Json::parse(r.args_json);
        if (r.command == "poke" && args["life"] == 2)
            d.host->deliver({"hello", Json{{"n", 4 + args["i"].get<int>()}}.dump(), "reload"});
    };
    d.host->deliver({"again", "null", "reload"});
    ASSERT_TRUE(d.pump_until([&] { return d.has_report("reloadStarted"); }));
    d.host->deliver({"hello", R"({"n":2})", "reload"});
    d.host->deliver({"hello", R"({"n":3})", "reload"});
    d.pump_until([&] { return heard(2).size() >= 22; });
    d.pump_for(std::chrono::milliseconds(200));
    d.sink.on_call = nullptr;
    std::vector<int> expected;
    for (int n = 2; n < 24; ++n) expected.push_back(n);
    EXPECT_EQ(heard(2), expected);
    EXPECT_EQ(heard(1), std::vector<int>{1});
}

// Another program's window in front, then the overlay over its monitor: above, active and holding
// the keyboard; a close request through the window manager; the foreground back to the program.
TEST(DesktopHost, TheOverlayTakesTheFrontAndTheKeyboardAndGivesThemBack) {
    Desktop& d = desktop();
    WindowHost& w = d.host->windows();
    OverlayDesk* desk = d.host->overlay_desk();
    ASSERT_NE(desk, nullptr);
    FILE* client = popen("exec xmessage -geometry 420x200+700+300 -name orvane-probe 'a program in front'", "r");
    ASSERT_NE(client, nullptr);
    std::string id;
    ASSERT_TRUE(d.pump_until([&] {
        id = run("xdotool search --classname orvane-probe 2>/dev/null | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return !id.empty() && xwininfo(std::stoul(id)).find("IsViewable") != std::string::npos;
    })) << "the probe client never mapped";
    const uint64_t other = std::stoull(id);
    run("xdotool windowactivate " + id + " 2>/dev/null");
    ASSERT_TRUE(d.pump_until([&] { return desk->foreground_of_other_process() == std::optional<uint64_t>(other); }))
        << run("xprop -root _NET_ACTIVE_WINDOW");

    const auto rect = desk->monitor_rect(other);
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(*rect, (ScreenRect{0, 0, 1280, 800}));
    w.prepare("overlay");
    d.pump_until([&] { return d.host->xid("overlay") != 0; });
    desk->fit_overlay_to_monitor(*rect);
    w.show("overlay");
    w.set_always_on_top("overlay", true);
    std::optional<bool> front;
    desk->force_window_front([&](bool ok) { front = ok; });
    desk->set_keyboard_grab(true);
    ASSERT_TRUE(d.pump_until([&] { return front.has_value(); }));
    EXPECT_TRUE(*front) << run("xprop -root _NET_ACTIVE_WINDOW");
    const std::string xid = std::to_string(d.host->xid("overlay"));
    EXPECT_NE(run("xprop -root _NET_ACTIVE_WINDOW").find(fmt_hex(d.host->xid("overlay"))), std::string::npos);
    const std::string state = run("xprop -id " + xid + " _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // On every desktop: openbox says so by the desktop number, others by the sticky state.
    EXPECT_TRUE(d.pump_until([&] {
        return run("xprop -id " + xid + " _NET_WM_DESKTOP").find("4294967295") != std::string::npos ||
               run("xprop -id " + xid + " _NET_WM_STATE").find("_NET_WM_STATE_STICKY") != std::string::npos;
    }, std::chrono::seconds(3))) << run("xprop -id " + xid + " _NET_WM_DESKTOP _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    ASSERT_TRUE(d.pump_until([&] {
        const std::string info = xwininfo(d.host->xid("overlay"));
        return geometry_value(info, "Width: ") == 1280 && geometry_value(info, "Height: ") == 800;
    }, std::chrono::seconds(5))) << xwininfo(d.host->xid("overlay"));
    EXPECT_FALSE(desk->overlay_needs_reassert());

    // While the overlay holds the keyboard, no other client (the window manager's Alt+Tab
    // included) can take it.
    xcb_connection_t* rival = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(rival), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(rival)).data->root;
    auto grab_status = [&] {
        auto* r = xcb_grab_keyboard_reply(
            rival, xcb_grab_keyboard(rival, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const int status = r != nullptr ? r->status : -1;
        std::free(r);
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(rival, XCB_CURRENT_TIME);
            xcb_flush(rival);
        }
        return status;
    };
    ASSERT_TRUE(d.pump_until([&] { return grab_status() == XCB_GRAB_STATUS_ALREADY_GRABBED; }, std::chrono::seconds(5)));
    d.pump_for(std::chrono::milliseconds(1000));  // the page redraws at its new size
    const std::string shot = (d.out / "overlay.png").string();
    run("import -window root " + shot);
    EXPECT_TRUE(std::filesystem::exists(shot));

    // A close through the window manager reaches the application, which hides and gives back.
    d.shell.events.clear();
    {
        const char* name = "_NET_CLOSE_WINDOW";
        auto* a = xcb_intern_atom_reply(rival, xcb_intern_atom(rival, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        ASSERT_NE(a, nullptr);
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(d.host->xid("overlay"));
        ev.type = a->atom;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = 2;  // a pager asks
        std::free(a);
        xcb_send_event(rival, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(rival);
    }
    ASSERT_TRUE(d.pump_until([&] {
        for (const WindowEvent& e : d.shell.events)
            if (e.label == "overlay" && e.kind == WindowEventKind::close_requested) return true;
        return false;
    })) << "no close request";
    desk->set_keyboard_grab(false);
    w.hide("overlay");
    std::optional<bool> back;
    desk->focus_window(other, [&](bool ok) { back = ok; });
    ASSERT_TRUE(d.pump_until([&] { return back.has_value(); }));
    EXPECT_TRUE(*back);
    EXPECT_EQ(desk->foreground_of_other_process(), std::optional<uint64_t>(other));
    EXPECT_EQ(grab_status(), XCB_GRAB_STATUS_SUCCESS);
    xcb_disconnect(rival);
    run("xdotool windowkill " + id + " 2>/dev/null");
    pclose(client);
}

TEST(DesktopHost, QuitEndsTheLoopWithItsCode) {
    Desktop& d = desktop();
    d.host->post([&] { d.host->quit(0); });
    EXPECT_EQ(d.host->run(d.sink), 0);
}

}  // namespace
}  // namespace orvane::platform
