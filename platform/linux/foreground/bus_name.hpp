// The session bus's own question that the GNOME Shell and KWin readers both ask.
#pragma once

#include <string>

#include <gio/gio.h>

namespace orvane::platform {

// The unique name of the connection that owns `name` on `bus` (GetNameOwner); empty when none
// does or the bus did not answer within `timeout_ms`.
std::string bus_name_owner(GDBusConnection* bus, const char* name, int timeout_ms);

}  // namespace orvane::platform
