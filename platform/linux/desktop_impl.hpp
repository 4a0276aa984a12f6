// Inside the desktop host: the record of each window and the state the windows, the web views,
// the tray and the loop share. GTK and WebKit objects are touched on the main thread only;
// the window cache answers visibility questions from any thread without waiting for it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/embedded_icon.hpp"
#include "platform/held_events.hpp"

#include "platform/linux/desktop_host.hpp"
#include "platform/linux/host_clock.hpp"

namespace orvane::platform {

inline constexpr std::string_view kScheme = "orvane";
inline constexpr std::string_view kPageOrigin = "orvane://app";  // every page is below "orvane://app/"

struct DesktopWindow {
    std::string label;
    WindowSettings settings;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // The mini window's: its running clock drawn by the host over the page (host_clock.hpp).
    std::unique_ptr<HostClock> clock;
    std::map<uint64_t, std::string> listeners;  // listen handle -> event name
    std::map<std::string, int, std::less<>> listened;
    // Events sent before the page listened to their name (a window built on first use, a page
    // still loading, a page loaded anew), handed over when it does.
    HeldEvents held;
    // From the start of a load to its commit (or its end without one): every event is held.
    bool loading = false;
    uint64_t next_listener = 1;
    std::optional<Event> held_tick;  // the latest clock-only event while hidden
    // The last payload sent per name that has had clock-only events, and the minute of the wall
    // clock it was sent in: a clock-only event that repeats it exactly within that minute (no
    // session: the same snapshot each second) is not sent at all. One a minute still goes
    // through, for what a page reads from its own clock on a tick (the day, the hour).
    struct LastClock {
        std::string payload;
        int64_t minute = 0;
    };
    std::map<std::string, LastClock, std::less<>> last_clock;
    std::deque<gint64> crashes;  // when its page's process last ended unasked (monotonic, µs)
    // Until when (monotonic, µs) a frame the page draws is followed by a fresh look at what lies
    // under the pointer, and the look waiting to run (web_views.cpp).
    gint64 recheck_until = 0;
    guint pointer_recheck = 0;
    // From a click until the pointer moves on from where it went up, the view shows no tooltip.
    bool tooltip_held = false;
    double held_x = 0;
    double held_y = 0;
    DesktopCore* core = nullptr;
};

struct CachedWindow {
    bool visible = false;
    bool minimized = false;
    bool built = false;
    bool focused = false;
};

class GtkWindows;
class IndicatorTray;
class PortalColorScheme;

struct DesktopCore {
    DesktopOptions options;
    std::thread::id main_thread = std::this_thread::get_id();
    const PageSource* pages = nullptr;
    ShellEvents* shell = nullptr;
    CommandSink* sink = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* first_view = nullptr;  // later views share its web process
    std::string interface_js;
    std::map<std::string, std::unique_ptr<DesktopWindow>, std::less<>> windows;  // main thread
    std::map<std::string, WindowSettings, std::less<>> deferred;                 // main thread: not built yet
    std::atomic<int> exit_code{0};
    bool quit_asked = false;

    mutable std::mutex cache_mu;
    std::map<std::string, CachedWindow, std::less<>> cache;

    std::unique_ptr<GtkWindows> window_host;
    std::unique_ptr<IndicatorTray> tray;
    std::unique_ptr<OverlayDesk> overlay_desk;
    std::unique_ptr<PortalColorScheme> color_scheme;

    bool on_main() const { return std::this_thread::get_id() == main_thread; }
    // Runs `task` on the main loop, later; from any thread.
    static void post(std::function<void()> task);
    // Runs `task` now on the main thread, else posts it.
    void run_on_main(std::function<void()> task);

    DesktopWindow* find(std::string_view label) const;
    void set_cached(std::string_view label, std::function<void(CachedWindow&)> change);
};

// The shared web context with the app's scheme; made on first use.
WebKitWebContext* web_context(DesktopCore& core);
// A window's web view with its own content manager, message handler and policies.
WebKitWebView* make_web_view(DesktopCore& core, DesktopWindow& window);
// An event to one window's page, as arguments of a fixed function.
void deliver_to_page(DesktopWindow& window, const Event& event);
// The clock-only event a hidden page was kept from, sent when its window shows.
void deliver_held_tick(DesktopWindow& window);
// Shown and not minimized: a page whose clock someone can see.
bool shows_its_page(const DesktopWindow& window);

}  // namespace orvane::platform
