// The desktop's foreground reader, chosen once from the session: the X11 reader in an X11
// session; in a Wayland one, the compositor's own source (GNOME Shell, KWin or wlroots) for
// every window, with the X11 reader for XWayland's windows where no source answers.
#pragma once

#include <memory>
#include <string>

#include "platform/foreground.hpp"

namespace orvane::platform {

// What the session says about itself, read from its environment.
struct SessionKind {
    bool wayland = false;
    std::string desktop;  // "gnome", "kde", "wlroots" or "" for another compositor
};
SessionKind session_kind(const char* session_type, const char* wayland_display, const char* current_desktop,
                         const char* swaysock, const char* hyprland);
SessionKind session_kind_from_env();

std::unique_ptr<Foreground> make_desktop_foreground();

}  // namespace orvane::platform
