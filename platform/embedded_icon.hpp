// The program's icon (128 px PNG), embedded at build time for the tray, the windows and the
// launcher entry.
#pragma once

#include <string_view>

namespace orvane::platform {

std::string_view embedded_icon_png();

}  // namespace orvane::platform
