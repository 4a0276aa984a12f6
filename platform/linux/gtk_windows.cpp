// GTK windows from the window table. A close request is always stopped here and handed to the
// application, which decides (hide, dismiss): the windows live as long as the process.
#include "platform/linux/gtk_windows.hpp"

#include <gdk/gdkx.h>

#include <utility>

namespace orvane::platform {
namespace {

void send_window_event(DesktopWindow* w, WindowEventKind kind) {
    if (w->core->shell != nullptr) w->core->shell->window_event(WindowEvent{w->label, kind});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    // Handled after the signal returns, so the application may hide the window at once.
    DesktopCore::post([core = w->core, label = w->label] {
        if (DesktopWindow* found = core->find(label)) send_window_event(found, WindowEventKind::close_requested);
    });
    return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    w->core->set_cached(w->label, [](CachedWindow& c) { c.focused = true; });
    send_window_event(w, WindowEventKind::focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    w->core->set_cached(w->label, [](CachedWindow& c) { c.focused = false; });
    send_window_event(w, WindowEventKind::unfocused);
    return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    const bool minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->core->set_cached(w->label, [minimized](CachedWindow& c) { c.minimized = minimized; });
    // Restored: the tick it held while minimized brings its clock up to date.
    if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 && !minimized) deliver_held_tick(*w);
    return FALSE;
}

void on_visibility(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<DesktopWindow*>(data);
    const bool visible = gtk_widget_get_visible(widget);
    w->core->set_cached(w->label, [visible](CachedWindow& c) { c.visible = visible; });
    if (visible) deliver_held_tick(*w);
}

// A fixed-size window is pinned by equal minimum and maximum hints, which the person cannot
// drag past but a resize request still moves (GTK's own non-resizable mode keeps the content's
// natural size instead).
void apply_size(DesktopWindow& w, LogicalSize size) {
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    GdkGeometry g{};
    int hints = 0;
    if (w.settings.min_size) {
        g.min_width = static_cast<int>(w.settings.min_size->width);
        g.min_height = static_cast<int>(w.settings.min_size->height);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (!w.settings.resizable) {
        g.min_width = g.max_width = width;
        g.min_height = g.max_height = height;
        hints |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w.window, nullptr, &g, GdkWindowHints(hints));
    gtk_window_resize(w.window, width, height);
}

// WebKit drawing without its own compositing (software rendering, or
// WEBKIT_DISABLE_DMABUF_RENDERER set) lays each repainted area over the last frame instead of
// replacing it, so a see-through colour thickens wherever the page repaints. The overlay is
// see-through all over: its dimming went opaque along the card's rows, which repaint every
// second, and stayed as set elsewhere. There it is drawn on black instead, an even veil over a
// screen that does not show through. The mini window is see-through only at the rounded
// corners of its opaque plate, where a thickened edge hardly shows: it keeps them clear.
bool draws_see_through_evenly(const DesktopWindow& w) {
    if (w.label != "overlay") return true;
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(w.view)) !=
           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void make_transparent(DesktopWindow& w) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w.window));
    // Without a compositor an RGBA visual paints black: stay opaque there.
    if (!gdk_screen_is_composited(screen)) return;
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(GTK_WIDGET(w.window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(w.window), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        const GdkRGBA black{0, 0, 0, 1};
        webkit_web_view_set_background_color(w.view, draws_see_through_evenly(w) ? &clear : &black);
    }
}

// X11 window managers (openbox, Mutter) take a utility window without a transient parent as
// transient for its whole window group and stack it above every member, and GTK puts all of a
// process's windows in one group: the mini window then sat over the full-screen overlay. Each
// undecorated window leads a group of its own; keep-above still lifts it over other programs.
void lead_own_group(GtkWidget* widget, gpointer) {
    if (GdkWindow* own = gtk_widget_get_window(widget)) gdk_window_set_group(own, own);
}

void map_window(DesktopWindow& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    // Re-assert the table's stacking: window managers may forget it across a hide.
    gtk_window_set_keep_above(w.window, w.settings.always_on_top);
}

// Longer than the reader's start waits for sway's answer: only a reader that never starts, or a
// compositor that never takes note of the window, is outwaited.
constexpr gint64 kMiniHoldMs = 3000;

}  // namespace

// sway's XWayland reads a window's role only from a change made after it took note of the
// window, and GTK sets it right as the window is made: a busy sway missed it, and its rule for
// the mini window never matched. It takes note by listening to the window's focus changes; our
// own listening to them is left off meanwhile, so the server's sum of listeners tells.
struct GtkWindows::RoleWatch {
    Display* display = nullptr;
    Window window = 0;
    long own_mask = 0;

    explicit RoleWatch(GtkWindow* gtk) {
        gtk_widget_realize(GTK_WIDGET(gtk));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
        display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        window = GDK_WINDOW_XID(gdk);
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, window, &a) == 0) {
            display = nullptr;
            return;
        }
        own_mask = a.your_event_mask;
        XSelectInput(display, window, own_mask & ~FocusChangeMask);
    }
    bool noted() const {
        XWindowAttributes a{};
        return display == nullptr || (XGetWindowAttributes(display, window, &a) != 0 && (a.all_event_masks & FocusChangeMask) != 0);
    }
    // Listens as before and writes the role again, for the compositor to read now.
    void finish(GtkWindow* gtk) const {
        if (display != nullptr) XSelectInput(display, window, own_mask);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) gdk_window_set_role(gdk, gtk_window_get_role(gtk));
    }
};

GtkWindows::GtkWindows(DesktopCore& core) : core_(core) {}

GtkWindows::~GtkWindows() {
    if (mini_hold_ != 0) g_source_remove(mini_hold_);
}

bool GtkWindows::mini_settled(DesktopWindow& w) {
    if (role_watch_ && role_watch_->noted()) {
        role_watch_->finish(w.window);
        role_watch_.reset();
    }
    return !role_watch_ && core_.options.foreground->mini_window_ready();
}

bool GtkWindows::hold_mini(DesktopWindow& w) {
    if (w.label != "mini" || mini_hold_until_ < 0 || core_.options.foreground == nullptr) return false;
    if (!role_watched_ && core_.options.foreground->mini_role_written_late()) {
        role_watched_ = true;
        role_watch_ = std::make_unique<RoleWatch>(w.window);
    }
    if (mini_settled(w)) return false;
    // Shown as far as the application asks: a hide meanwhile (main taking the focus) finds it so.
    mini_wanted_ = true;
    core_.set_cached(w.label, [](CachedWindow& c) { c.visible = true; });
    if (mini_hold_ != 0) return true;
    mini_hold_until_ = g_get_monotonic_time() + kMiniHoldMs * 1000;
    mini_hold_ = g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkWindows*>(data);
        DesktopWindow* mini = self->core_.find("mini");
        if (mini == nullptr) return G_SOURCE_CONTINUE;
        const bool over = g_get_monotonic_time() >= self->mini_hold_until_;
        if (!self->mini_settled(*mini) && !over) return G_SOURCE_CONTINUE;
        self->mini_hold_ = 0;
        if (over) {
            self->mini_hold_until_ = -1;
            if (self->role_watch_) self->role_watch_->finish(mini->window);
            self->role_watch_.reset();
        }
        if (std::exchange(self->mini_wanted_, false)) map_window(*mini);
        return G_SOURCE_REMOVE;
    }, this);
    return true;
}

std::expected<void, std::string> GtkWindows::create(const WindowSettings& s) {
    if (!core_.on_main()) return std::unexpected("windows are made on the main thread");
    if (core_.find(s.label) != nullptr || core_.deferred.contains(s.label))
        return std::unexpected("window " + s.label + " already exists");
    if (core_.pages == nullptr) return std::unexpected("no pages to show");
    if (s.deferred) {
        core_.deferred.emplace(s.label, s);
        core_.set_cached(s.label, [](CachedWindow& c) { c = CachedWindow{}; });
        return {};
    }
    build_window(s);
    return {};
}

DesktopWindow* GtkWindows::build_window(const WindowSettings& s) {
    auto w = std::make_unique<DesktopWindow>();
    w->label = s.label;
    w->settings = s;
    w->core = &core_;
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, s.title.c_str());
    gtk_window_set_role(w->window, s.label.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(s.size.width), static_cast<int>(s.size.height));
    gtk_window_set_decorated(w->window, s.decorations);
    gtk_window_set_deletable(w->window, s.closable);
    gtk_window_set_keep_above(w->window, s.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, s.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, s.skip_taskbar);
    gtk_window_set_accept_focus(w->window, s.focusable);
    gtk_window_set_focus_on_map(w->window, s.focus);
    if (!s.decorations) {
        gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_UTILITY);
        g_signal_connect_after(w->window, "realize", G_CALLBACK(lead_own_group), nullptr);
    }

    w->view = make_web_view(core_, *w);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    if (s.label == "mini") w->clock = std::make_unique<HostClock>(GTK_WIDGET(w->view));
    apply_size(*w, s.size);
    if (s.transparent) make_transparent(*w);

    DesktopWindow* raw = w.get();
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), raw);
    g_signal_connect(w->window, "show", G_CALLBACK(on_visibility), raw);
    g_signal_connect(w->window, "hide", G_CALLBACK(on_visibility), raw);
    core_.set_cached(s.label, [](CachedWindow& c) { c = CachedWindow{}; c.built = true; });

    const std::string uri = std::string(kPageOrigin) + "/" + s.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    core_.windows.emplace(s.label, std::move(w));
    if (s.visible) {
        gtk_widget_show(GTK_WIDGET(raw->window));
        if (s.focus) gtk_window_present(raw->window);
    }
    return raw;
}

void GtkWindows::prepare(std::string_view label) {
    // Realized too, so that the first show only maps the window.
    with_window(label, [](DesktopWindow& w) { gtk_widget_realize(GTK_WIDGET(w.window)); });
}

bool GtkWindows::is_built(std::string_view label) const {
    std::lock_guard lock(core_.cache_mu);
    auto it = core_.cache.find(label);
    return it != core_.cache.end() && it->second.built;
}

bool GtkWindows::exists(std::string_view label) const {
    std::lock_guard lock(core_.cache_mu);
    return core_.cache.contains(label);
}

void GtkWindows::with_window(std::string_view label, std::function<void(DesktopWindow&)> op, bool build) {
    core_.run_on_main([this, label = std::string(label), op = std::move(op), build] {
        DesktopWindow* w = core_.find(label);
        if (w == nullptr && build) {
            auto pending = core_.deferred.find(label);
            if (pending == core_.deferred.end()) return;
            WindowSettings settings = std::move(pending->second);
            core_.deferred.erase(pending);
            settings.visible = false;  // the operation that asked decides what shows
            w = build_window(settings);
        }
        if (w != nullptr) op(*w);
    });
}

void GtkWindows::show(std::string_view label) {
    with_window(label, [this](DesktopWindow& w) {
        if (!hold_mini(w)) map_window(w);
    });
}

void GtkWindows::hide(std::string_view label) {
    with_window(label, [this](DesktopWindow& w) {
        // A held window was never shown: GTK says nothing of its hide.
        if (w.label == "mini" && std::exchange(mini_wanted_, false))
            core_.set_cached(w.label, [](CachedWindow& c) { c.visible = false; });
        gtk_widget_hide(GTK_WIDGET(w.window));
    }, false);
}

void GtkWindows::unminimize(std::string_view label) {
    with_window(label, [](DesktopWindow& w) { gtk_window_deiconify(w.window); });
}

void GtkWindows::minimize(std::string_view label) {
    with_window(label, [](DesktopWindow& w) { gtk_window_iconify(w.window); }, false);
}

void GtkWindows::set_focus(std::string_view label) {
    with_window(label, [](DesktopWindow& w) {
        gtk_window_present(w.window);
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
}

void GtkWindows::set_title(std::string_view label, std::string_view title) {
    core_.run_on_main([this, label = std::string(label), title = std::string(title)] {
        if (auto pending = core_.deferred.find(label); pending != core_.deferred.end()) pending->second.title = title;
    });
    with_window(label, [title = std::string(title)](DesktopWindow& w) { gtk_window_set_title(w.window, title.c_str()); },
                false);
}

std::expected<void, std::string> GtkWindows::set_size(std::string_view label, LogicalSize size) {
    if (!exists(label)) return std::unexpected("window not found");
    if (size.width < 1 || size.height < 1) return std::unexpected("size out of range");
    with_window(label, [size](DesktopWindow& w) {
        w.settings.size = size;
        apply_size(w, size);
    });
    return {};
}

void GtkWindows::set_always_on_top(std::string_view label, bool on_top) {
    core_.run_on_main([this, label = std::string(label), on_top] {
        if (auto pending = core_.deferred.find(label); pending != core_.deferred.end()) pending->second.always_on_top = on_top;
    });
    with_window(
        label,
        [on_top](DesktopWindow& w) {
            w.settings.always_on_top = on_top;
            gtk_window_set_keep_above(w.window, on_top);
        },
        false);
}

std::optional<bool> GtkWindows::is_visible(std::string_view label) const {
    std::lock_guard lock(core_.cache_mu);
    auto it = core_.cache.find(label);
    if (it == core_.cache.end()) return std::nullopt;
    return it->second.visible;
}

std::optional<bool> GtkWindows::is_minimized(std::string_view label) const {
    std::lock_guard lock(core_.cache_mu);
    auto it = core_.cache.find(label);
    if (it == core_.cache.end()) return std::nullopt;
    return it->second.minimized;
}

std::optional<bool> GtkWindows::is_focused(std::string_view label) const {
    std::lock_guard lock(core_.cache_mu);
    auto it = core_.cache.find(label);
    if (it == core_.cache.end()) return std::nullopt;
    return it->second.focused;
}

void GtkWindows::start_dragging(std::string_view label) {
    with_window(label, [](DesktopWindow& w) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
    }, false);
}

}  // namespace orvane::platform
