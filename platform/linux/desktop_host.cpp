// The desktop host's loop, events and message box. GTK runs on the thread that opened the host;
// everything from other threads reaches it through idle callbacks of the main context.
#include "platform/linux/desktop_host.hpp"

#include <gdk/gdkx.h>

#include "platform/linux/color_scheme.hpp"
#include "platform/linux/desktop_impl.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "platform/linux/overlay_x11.hpp"
#include "platform/linux/tray.hpp"
#include "platform/page_interface.hpp"

namespace orvane::platform {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool open_display() {
    static const bool opened = [] {
        // Keep-above, skip-taskbar and the foreground sample need X11; under Wayland this asks
        // for XWayland.
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return opened;
}

}  // namespace

void DesktopCore::post(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

void DesktopCore::run_on_main(std::function<void()> task) {
    if (on_main()) task();
    else post(std::move(task));
}

DesktopWindow* DesktopCore::find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

void DesktopCore::set_cached(std::string_view label, std::function<void(CachedWindow&)> change) {
    std::lock_guard lock(cache_mu);
    auto it = cache.find(label);
    if (it == cache.end()) it = cache.emplace(std::string(label), CachedWindow{}).first;
    change(it->second);
}

bool desktop_display_available() {
    const char* display = g_getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    return open_display();
}

std::expected<std::unique_ptr<DesktopHost>, std::string> DesktopHost::open(DesktopOptions options) {
    const char* display = g_getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::unexpected("no X11 display (DISPLAY is not set)");
    if (!open_display()) return std::unexpected(std::string("cannot open the display ") + display);
    return std::unique_ptr<DesktopHost>(new DesktopHost(std::move(options)));
}

DesktopHost::DesktopHost(DesktopOptions options) : core_(std::make_unique<DesktopCore>()) {
    core_->options = std::move(options);
    core_->interface_js = desktop_page_interface();
    core_->window_host = std::make_unique<GtkWindows>(*core_);
    core_->tray = std::make_unique<IndicatorTray>(*core_);
    core_->overlay_desk = make_x11_overlay_desk(*core_);
    core_->color_scheme = std::make_unique<PortalColorScheme>();
    if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new()) {
        const std::string_view png = embedded_icon_png();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr))
            gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
        g_object_unref(loader);
    }
}

DesktopHost::~DesktopHost() {
    for (auto& [label, w] : core_->windows) gtk_widget_destroy(GTK_WIDGET(w->window));
    core_->windows.clear();
    core_->tray.reset();
    core_->overlay_desk.reset();
    core_->color_scheme.reset();
    if (core_->context != nullptr) g_object_unref(core_->context);
}

WindowHost& DesktopHost::windows() { return *core_->window_host; }
Tray* DesktopHost::tray() { return core_->tray.get(); }
OverlayDesk* DesktopHost::overlay_desk() { return core_->overlay_desk.get(); }

void DesktopHost::bind(const PageSource* pages, ShellEvents* shell) {
    core_->pages = pages;
    core_->shell = shell;
}

void DesktopHost::post(std::function<void()> task) { DesktopCore::post(std::move(task)); }

void DesktopHost::quit(int exit_code) {
    core_->exit_code.store(exit_code);
    DesktopCore::post([core = core_.get()] {
        core->quit_asked = true;
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void DesktopHost::deliver(const Event& event) {
    core_->run_on_main([core = core_.get(), event] {
        for (auto& [label, w] : core->windows) deliver_to_page(*w, event);
    });
}

void DesktopHost::error_box(std::string_view title, std::string_view text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    // No owner window: kept above the others and brought to the front, so it is not lost.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

int DesktopHost::run(CommandSink& sink) {
    core_->sink = &sink;
    if (!core_->quit_asked) gtk_main();
    core_->sink = nullptr;
    return core_->exit_code.load();
}

void DesktopHost::set_sink(CommandSink* sink) { core_->sink = sink; }

void DesktopHost::iterate() { g_main_context_iteration(nullptr, FALSE); }

unsigned long DesktopHost::xid(std::string_view label) const {
    DesktopWindow* w = core_->find(label);
    if (w == nullptr) return 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    return gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

std::optional<std::string> DesktopHost::drawn_clock(std::string_view label) const {
    DesktopWindow* w = core_->find(label);
    if (w == nullptr || !w->clock || !w->clock->drawing()) return std::nullopt;
    return w->clock->text();
}

std::string DesktopHost::page_uri(std::string_view label) const {
    DesktopWindow* w = core_->find(label);
    const char* uri = w != nullptr ? webkit_web_view_get_uri(w->view) : nullptr;
    return uri != nullptr ? uri : "";
}

}  // namespace orvane::platform
