#include "platform/linux/color_scheme.hpp"

#include <gtk/gtk.h>

namespace orvane::platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

using Held = std::shared_ptr<PortalColorScheme::Link>;

// The object behind a callback's link, or nothing once it is gone; frees the callback's copy
// when `once`.
PortalColorScheme* take(gpointer data, bool once) {
    auto* held = static_cast<Held*>(data);
    PortalColorScheme* self = (*held)->self;
    if (once) delete held;
    return self;
}

void free_held(gpointer data) { delete static_cast<Held*>(data); }

}  // namespace

std::optional<bool> prefer_dark_for(uint32_t color_scheme) {
    if (color_scheme == 1) return true;
    if (color_scheme == 2) return false;
    return std::nullopt;
}

std::optional<uint32_t> color_scheme_of(GVariant* value) {
    if (value == nullptr) return std::nullopt;
    GVariant* v = g_variant_ref(value);
    for (int depth = 0; depth < 4 && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<uint32_t> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
    g_variant_unref(v);
    return out;
}

PortalColorScheme::PortalColorScheme() : link_(std::make_shared<Link>(Link{this})), cancellable_(g_cancellable_new()) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, new Held(link_));
}

PortalColorScheme::~PortalColorScheme() {
    // Callbacks still on their way find the link empty and leave this object alone.
    link_->self = nullptr;
    g_cancellable_cancel(cancellable_);
    if (bus_ != nullptr) {
        if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
    g_object_unref(cancellable_);
}

void PortalColorScheme::on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    PortalColorScheme* self = take(data, true);
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        // No session bus: GTK's own setting is all there is.
        g_error_free(error);
        return;
    }
    if (self == nullptr) {
        g_object_unref(bus);
        return;
    }
    self->bus_ = bus;
    // Subscribed before the read, so a change in between is not lost.
    self->subscription_ = g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                                            kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
                                                            new Held(self->link_), free_held);
    self->read("ReadOne");
}

void PortalColorScheme::read(const char* method) {
    g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kAppearance, kColorScheme),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_read, new Held(link_));
}

void PortalColorScheme::on_read(GObject* source, GAsyncResult* result, gpointer data) {
    PortalColorScheme* self = take(data, true);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        const bool old_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        if (self == nullptr) return;
        // A portal before ReadOne has only Read; no portal at all leaves GTK's setting.
        if (old_portal && !self->tried_old_read_) {
            self->tried_old_read_ = true;
            self->read("Read");
        }
        return;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    if (self != nullptr)
        if (auto scheme = color_scheme_of(value)) self->apply(*scheme);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void PortalColorScheme::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* params, gpointer data) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0)
        if (PortalColorScheme* self = take(data, false))
            if (auto scheme = color_scheme_of(value)) self->apply(*scheme);
    g_variant_unref(value);
}

void PortalColorScheme::apply(uint32_t color_scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    if (!desktop_default_) {
        gboolean own = FALSE;
        g_object_get(settings, kPreferDark, &own, nullptr);
        desktop_default_ = own != FALSE;
    }
    const bool dark = prefer_dark_for(color_scheme).value_or(*desktop_default_);
    gboolean now = FALSE;
    g_object_get(settings, kPreferDark, &now, nullptr);
    // WebKitGTK follows the property's change notification into every page's
    // prefers-color-scheme, live.
    if ((now != FALSE) != dark) g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

}  // namespace orvane::platform
