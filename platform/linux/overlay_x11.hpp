// The overlay's hold on an X11 desktop: GTK for the overlay window and its keyboard grab, XCB for
// the EWMH properties and the activation requests, the foreground reader for the window in front.
#pragma once

#include <memory>

#include "platform/overlay_desk.hpp"

namespace orvane::platform {

struct DesktopCore;

std::unique_ptr<OverlayDesk> make_x11_overlay_desk(DesktopCore& core);

}  // namespace orvane::platform
