// The watcher's sample of the foreground: the platform's reading turned into the snapshot of the
// tick, and from it the activity sample that activity recording and the enforcement decision
// consume. Taken without any lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/activity.hpp"
#include "platform/foreground.hpp"

namespace orvane::app {

struct ForegroundSnapshot {
    std::optional<std::string> exe_path;
    std::optional<std::string> exe_stem;
    std::optional<std::string> host;  // normalize_site_host of a browser's address
    uint32_t idle_secs = 0;
    bool address_unread = false;  // a browser whose host is none
    bool user_busy = false;       // another program fills the screen
    bool shell = false;           // the desktop's own surfaces: never judged, no program recorded
    bool flyout = false;          // a panel, menu or notification of the desktop
};

// The stem in ASCII lower case is one of the known browsers' ("chrome", "chromium", "firefox", ...).
bool is_browser(std::string_view stem);
// Panels, notifications and menus of the desktop.
bool is_shell_flyout(const platform::ForegroundWindow& window);

// One reading; `addresses` says whether the address reader started.
ForegroundSnapshot sample_foreground(platform::Foreground& source, bool addresses);

// The snapshot with the tick's context; a shell surface leaves no program in either part.
core::ActivitySample make_activity_sample(const ForegroundSnapshot& snapshot, core::ActivityContext context);

}  // namespace orvane::app
