// The texts the program hands to the compositors, embedded at build time.
#pragma once

#include <string_view>

namespace orvane::platform {

inline constexpr std::string_view kGnomeExtensionUuid = "focus@app.orvane";
extern const std::string_view kGnomeExtensionMetadata;
extern const std::string_view kGnomeExtension43;  // GNOME Shell 43 and 44: a plain script
extern const std::string_view kGnomeExtension45;  // 45 and later: a module
extern const std::string_view kKwinFocusScript;

}  // namespace orvane::platform
