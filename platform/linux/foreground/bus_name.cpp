#include "platform/linux/foreground/bus_name.hpp"

namespace orvane::platform {

std::string bus_name_owner(GDBusConnection* bus, const char* name, int timeout_ms) {
    GVariant* v = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"),
                                              G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
    if (v == nullptr) return {};
    const char* owner = nullptr;
    g_variant_get(v, "(&s)", &owner);
    std::string out = owner != nullptr ? owner : "";
    g_variant_unref(v);
    return out;
}

}  // namespace orvane::platform
