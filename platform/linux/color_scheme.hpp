// The desktop's light or dark preference, as the settings portal publishes it
// (org.freedesktop.appearance color-scheme), mirrored into GTK's
// gtk-application-prefer-dark-theme: WebKitGTK answers the pages' prefers-color-scheme from it.
// Read once when the host opens and again on each SettingChanged; without a portal GTK's own
// setting stays as it is.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace orvane::platform {

// The portal's value to GTK's flag: 1 prefers dark, 2 prefers light; 0 (no preference) and
// anything unknown leave the desktop's own setting.
std::optional<bool> prefer_dark_for(uint32_t color_scheme);
// The color-scheme inside a portal answer or signal value, unwrapping nested variants (the old
// Read call wraps it twice); nothing when it is not a uint32.
std::optional<uint32_t> color_scheme_of(GVariant* value);

class PortalColorScheme {
public:
    PortalColorScheme();
    ~PortalColorScheme();
    PortalColorScheme(const PortalColorScheme&) = delete;
    PortalColorScheme& operator=(const PortalColorScheme&) = delete;

    // What the callbacks hold: cleared when this object goes, so a late answer finds nobody.
    struct Link {
        PortalColorScheme* self;
    };

private:
    static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                           gpointer self);
    void read(const char* method);
    void apply(uint32_t color_scheme);

    std::shared_ptr<Link> link_;
    GCancellable* cancellable_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    bool tried_old_read_ = false;
    std::optional<bool> desktop_default_;  // GTK's own value, put back on "no preference"
};

}  // namespace orvane::platform
