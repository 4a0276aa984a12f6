#include "app/enforcement/foreground.hpp"

#include <array>

#include "core/rules.hpp"

namespace orvane::app {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_shell_type(std::string_view type) { return type == "desktop"; }

}  // namespace

bool is_browser(std::string_view stem) {
    static constexpr std::array<std::string_view, 11> kBrowsers = {
        "chrome", "msedge", "brave", "opera", "firefox", "vivaldi", "browser",
        "chromium", "firefox-esr", "firefox-bin", "vivaldi-bin"};
    const std::string lower = ascii_lower(stem);
    for (std::string_view b : kBrowsers)
        if (lower == b) return true;
    return false;
}

bool is_shell_flyout(const platform::ForegroundWindow& window) {
    return window.type == "dock" || window.type == "notification" || window.type == "popup_menu" ||
           window.type == "dropdown_menu";
}

ForegroundSnapshot sample_foreground(platform::Foreground& source, bool addresses) {
    ForegroundSnapshot out;
    const auto window = source.foreground_window();
    if (window) {
        out.exe_path = window->exe_path;
        out.exe_stem = window->exe_stem;
        const bool browser = is_browser(window->exe_stem);
        if (addresses && browser)
            if (auto address = source.browser_address(*window)) out.host = core::normalize_site_host(*address);
        out.flyout = is_shell_flyout(*window);
        out.shell = out.flyout || is_shell_type(window->type) ||
                    core::is_shell_process(window->exe_path, window->window_class);
        // A browser in full screen is still a page that the rules judge.
        out.user_busy = window->fullscreen && !browser && !core::is_own_process(window->exe_path);
        out.address_unread = browser && !out.host;
    }
    out.idle_secs = source.idle_seconds();
    return out;
}

core::ActivitySample make_activity_sample(const ForegroundSnapshot& snapshot, core::ActivityContext context) {
    core::ActivitySample s;
    if (!snapshot.shell) {
        s.exe_path = snapshot.exe_path;
        s.app_name = snapshot.exe_stem;
    }
    s.url_host = snapshot.host;
    s.context = context;
    s.idle_secs = snapshot.idle_secs;
    s.address_unread = snapshot.address_unread;
    s.busy = snapshot.user_busy;
    return s;
}

}  // namespace orvane::app
