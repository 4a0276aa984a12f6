// Activation goes through the window manager (a _NET_ACTIVE_WINDOW request with source 2, the
// pager's, so focus-stealing prevention lets it through) and counts as done only once the
// manager names the window active; the wait is a short main-loop timeout, never a block.
// The keyboard grab is GDK's seat grab on the overlay: while it is held, the window manager's
// own key bindings (Alt+Tab among them) never see a key.
#include "platform/linux/overlay_x11.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include "platform/linux/desktop_impl.hpp"
#include "platform/linux/foreground/foreground_x11.hpp"
#include "platform/linux/xcb_util.hpp"

namespace orvane::platform {
namespace {

constexpr std::string_view kOverlay = "overlay";
constexpr guint kPollMs = 10;
constexpr gint64 kActiveWaitUs = 100'000;   // the window manager's answer, once mapped
constexpr gint64 kMapWaitUs = 2'000'000;    // a first show builds the page: give the map time

class X11OverlayDesk;

// One wait for the window manager to make `target` active.
struct Activation {
    X11OverlayDesk* desk = nullptr;
    xcb_window_t target = 0;  // 0: the overlay, read afresh each round
    bool overlay = false;
    std::function<void(bool)> done;
    gint64 started = 0;
    gint64 viewable_at = 0;
    int sent = 0;
};

class X11OverlayDesk final : public OverlayDesk {
public:
    explicit X11OverlayDesk(DesktopCore& core)
        : core_(core), reader_(make_x11_foreground()), session_(core.options.foreground) {
        conn_ = connect_xcb(&root_);
        if (conn_ == nullptr) return;
        active_ = atom("_NET_ACTIVE_WINDOW");
        state_ = atom("_NET_WM_STATE");
        hidden_ = atom("_NET_WM_STATE_HIDDEN");
        above_ = atom("_NET_WM_STATE_ABOVE");
    }
    ~X11OverlayDesk() override {
        if (conn_ != nullptr) xcb_disconnect(conn_);
    }

    std::optional<ForegroundWindow> foreground_window() override {
        if (wayland()) {
            auto w = session_->foreground_window();
            if (w && w->handle != 0 && w->width > 0) {
                std::lock_guard lock(reader_mu_);
                if (frames_.size() > 64) frames_.clear();
                frames_[w->handle] = ScreenRect{w->x, w->y, w->width, w->height};
            }
            return w;
        }
        std::lock_guard lock(reader_mu_);
        return reader_->foreground_window();
    }

    std::optional<uint64_t> foreground_of_other_process() override {
        auto w = foreground_window();
        if (!w || w->handle == 0 || w->pid == 0 || w->pid == static_cast<uint32_t>(::getpid())) return std::nullopt;
        return w->handle;
    }

    std::optional<ScreenRect> monitor_rect(uint64_t window) override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::nullopt;
        GdkMonitor* monitor = nullptr;
        if (wayland()) {
            // The compositor's handle is no X11 window: its frame as last read tells the monitor.
            std::lock_guard lock(reader_mu_);
            if (auto it = frames_.find(window); it != frames_.end())
                monitor = gdk_display_get_monitor_at_point(display, it->second.left + it->second.width / 2,
                                                           it->second.top + it->second.height / 2);
        } else if (auto centre = window_centre(static_cast<xcb_window_t>(window)))
            monitor = gdk_display_get_monitor_at_point(display, centre->first, centre->second);
        if (monitor == nullptr)
            if (GdkSeat* seat = gdk_display_get_default_seat(display))
                if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
                    int x = 0, y = 0;
                    gdk_device_get_position(pointer, nullptr, &x, &y);
                    monitor = gdk_display_get_monitor_at_point(display, x, y);
                }
        if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle g{};
        gdk_monitor_get_geometry(monitor, &g);
        return ScreenRect{g.x, g.y, std::max(g.width, 0), std::max(g.height, 0)};
    }

    void fit_overlay_to_monitor(const ScreenRect& rect) override {
        DesktopWindow* w = core_.find(kOverlay);
        if (w == nullptr || rect.width < 1 || rect.height < 1) return;
        GtkWindow* win = w->window;
        // Full screen on that monitor: the panels are covered too. A hidden window takes the
        // normal type first, since window managers full-screen no utility window.
        if (!gtk_widget_get_mapped(GTK_WIDGET(win))) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(win, &x, &y);
        gtk_window_get_size(win, &width, &height);
        if (x != rect.left || y != rect.top || width != rect.width || height != rect.height) {
            GdkGeometry g{};
            g.min_width = g.max_width = rect.width;
            g.min_height = g.max_height = rect.height;
            gtk_window_set_geometry_hints(win, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
            gtk_window_move(win, rect.left, rect.top);
            gtk_window_resize(win, rect.width, rect.height);
            w->settings.size = LogicalSize{static_cast<double>(rect.width), static_cast<double>(rect.height)};
        }
        if (int n = monitor_number(rect); n >= 0)
            gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(GTK_WIDGET(win)), n);
    }

    bool overlay_needs_reassert() override {
        const xcb_window_t me = overlay_xid();
        if (me == 0 || conn_ == nullptr) return true;
        Freed<xcb_get_window_attributes_reply_t> attrs{
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, me), nullptr)};
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return true;
        bool above = false;
        for (xcb_atom_t s : property_u32(me, state_, XCB_ATOM_ATOM)) {
            if (s != XCB_NONE && s == hidden_) return true;
            if (s != XCB_NONE && s == above_) above = true;
        }
        return !above || active_window() != me;
    }

    void force_window_front(std::function<void(bool)> done) override {
        DesktopWindow* w = core_.find(kOverlay);
        if (w == nullptr) {
            if (done) done(false);
            return;
        }
        GtkWindow* win = w->window;
        gtk_widget_show(GTK_WIDGET(win));
        gtk_window_deiconify(win);
        gtk_window_set_keep_above(win, TRUE);
        gtk_window_stick(win);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win))) gdk_window_raise(gdk);
        start_activation(0, true, std::move(done));
    }

    void focus_window(uint64_t window, std::function<void(bool)> done) override {
        if (window != 0 && wayland()) {
            const bool ok = session_->activate_window(window);
            if (done) done(ok);
            return;
        }
        if (window == 0 || conn_ == nullptr) {
            if (done) done(false);
            return;
        }
        const auto target = static_cast<xcb_window_t>(window);
        if (active_window() == target) {
            if (done) done(true);
            return;
        }
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(conn_, target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        start_activation(target, false, std::move(done));
    }

    void set_keyboard_grab(bool on) override {
        want_grab_ = on;
        DesktopWindow* w = core_.find(kOverlay);
        if (w == nullptr) return;
        watch_map(*w);
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
        GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
        if (seat == nullptr) return;
        if (!on) {
            if (grabbed_) gdk_seat_ungrab(seat);
            grabbed_ = false;
            return;
        }
        try_grab(*w, seat);
    }

    // One round of a wait for activation; false ends it.
    bool activation_round(Activation& a) {
        const gint64 now = g_get_monotonic_time();
        const xcb_window_t target = a.overlay ? overlay_xid() : a.target;
        const bool viewable = target != 0 && is_viewable(target);
        if (!viewable) {
            if (a.viewable_at == 0 && now - a.started < kMapWaitUs) return true;
            return finish(a, false);
        }
        if (a.viewable_at == 0) a.viewable_at = now;
        if (active_window() == target) return finish(a, true);
        // Sent once viewable, and once more halfway: a manager may drop a request made while
        // it was still mapping the window.
        if (a.sent == 0 || (a.sent == 1 && now - a.viewable_at >= kActiveWaitUs / 2)) {
            request_active(target);
            ++a.sent;
        }
        if (now - a.viewable_at >= kActiveWaitUs) return finish(a, false);
        return true;
    }

private:
    void start_activation(xcb_window_t target, bool overlay, std::function<void(bool)> done) {
        auto* a = new Activation{this, target, overlay, std::move(done), g_get_monotonic_time(), 0, 0};
        if (!activation_round(*a)) return;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, kPollMs,
            [](gpointer data) -> gboolean {
                auto* act = static_cast<Activation*>(data);
                return act->desk->activation_round(*act) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            a, [](gpointer data) { delete static_cast<Activation*>(data); });
    }

    bool finish(Activation& a, bool ok) {
        if (a.done) {
            auto done = std::move(a.done);
            a.done = nullptr;
            done(ok);
        }
        return false;
    }

    void try_grab(DesktopWindow& w, GdkSeat* seat) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
        if (gdk == nullptr) return;  // not realized: the map handler takes it
        const GdkGrabStatus status = gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr,
                                                   nullptr, nullptr);
        grabbed_ = status == GDK_GRAB_SUCCESS;
    }

    // A grab asked for before the window was viewable is taken when it maps.
    void watch_map(DesktopWindow& w) {
        if (watched_ == w.window) return;
        watched_ = w.window;
        g_signal_connect(w.window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                             auto* desk = static_cast<X11OverlayDesk*>(data);
                             if (!desk->want_grab_ || desk->grabbed_) return FALSE;
                             GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
                             if (DesktopWindow* found = desk->core_.find(kOverlay); found != nullptr && seat != nullptr)
                                 desk->try_grab(*found, seat);
                             return FALSE;
                         }),
                         this);
    }

    xcb_window_t overlay_xid() const {
        DesktopWindow* w = core_.find(kOverlay);
        if (w == nullptr) return 0;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
        return gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? static_cast<xcb_window_t>(gdk_x11_window_get_xid(gdk)) : 0;
    }

    uint32_t server_time() const {
        DesktopWindow* w = core_.find(kOverlay);
        GdkWindow* gdk = w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
        if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return XCB_CURRENT_TIME;
        return gdk_x11_get_server_time(gdk);
    }

    // Under Wayland XWayland's window manager takes no activation while a native window has the
    // focus: the compositor is asked instead. What is active is still read from X11, where
    // XWayland names its focused window and none while a native one has the focus.
    bool wayland() { return session_ != nullptr && session_->compositor_activation(); }

    void request_active(xcb_window_t target) {
        if (wayland()) session_->activate_own_x11_window(target);
        if (conn_ == nullptr || root_ == 0) return;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = target;
        ev.type = active_;
        ev.data.data32[0] = 2;  // source: a pager
        ev.data.data32[1] = server_time();
        ev.data.data32[2] = 0;
        xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
    }

    bool is_viewable(xcb_window_t w) {
        if (conn_ == nullptr) return false;
        Freed<xcb_get_window_attributes_reply_t> attrs{
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr)};
        return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_window_t active_window() {
        const auto v = property_u32(root_, active_, XCB_ATOM_WINDOW);
        return v.empty() ? 0 : v[0];
    }

    std::optional<std::pair<int, int>> window_centre(xcb_window_t w) {
        if (w == 0 || conn_ == nullptr) return std::nullopt;
        Freed<xcb_get_geometry_reply_t> geo{xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr)};
        if (!geo) return std::nullopt;
        Freed<xcb_translate_coordinates_reply_t> at{
            xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr)};
        if (!at) return std::nullopt;
        return std::pair{at->dst_x + geo->width / 2, at->dst_y + geo->height / 2};
    }

    int monitor_number(const ScreenRect& rect) {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return -1;
        GdkMonitor* at = gdk_display_get_monitor_at_point(display, rect.left + rect.width / 2, rect.top + rect.height / 2);
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            if (gdk_display_get_monitor(display, i) == at) return i;
        return -1;
    }

    xcb_atom_t atom(const char* name) { return intern_atom(conn_, name); }

    std::vector<uint32_t> property_u32(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        return platform::property_u32(conn_, w, prop, type);
    }

    DesktopCore& core_;
    std::mutex reader_mu_;
    std::unique_ptr<Foreground> reader_;
    Foreground* session_ = nullptr;  // the session's reader; brings windows forward under Wayland
    std::map<uint64_t, ScreenRect> frames_;  // under Wayland: the frames of windows read in front
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = XCB_NONE, state_ = XCB_NONE, hidden_ = XCB_NONE, above_ = XCB_NONE;
    bool want_grab_ = false;
    bool grabbed_ = false;
    GtkWindow* watched_ = nullptr;
};

}  // namespace

std::unique_ptr<OverlayDesk> make_x11_overlay_desk(DesktopCore& core) { return std::make_unique<X11OverlayDesk>(core); }

}  // namespace orvane::platform
