// The GNOME Shell extension's answer, read apart from the bus so that its checks can be tried.
#pragma once

#include <cstddef>
#include <optional>

#include <glib.h>

#include "platform/linux/foreground/compositor_focus.hpp"

namespace orvane::platform {

// The longest text the extension's answer may hold, in bytes; the extension cuts its own at
// 256 characters, so an honest answer stays within it.
inline constexpr size_t kShellMaxText = 1024;

// The farthest a frame's edge or size may reach in the desktop's layout, in pixels.
inline constexpr int kShellMaxExtent = 1 << 20;

// The extension's answer to FocusedWindow, `(btussssbuiiii)`: found, id, pid, WM class, GTK
// application id, sandboxed app id, window type, full screen, client type (0 Wayland, 1 X11),
// and the frame: x, y, width, height. None when no window has the focus, when nothing names the
// window, and when the answer is of another shape, holds a text beyond kShellMaxText, a number
// no window has or a frame no desktop has (a negative size, or beyond kShellMaxExtent). An empty
// frame is read as unknown (width 0).
std::optional<CompositorWindow> decode_shell_window(GVariant* answer);

}  // namespace orvane::platform
