// The three windows as the application asks for them: the configured record of each window and
// the window operations that start-up and window commands use. Failures of show, hide and focus
// do not matter to the callers, so those return nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// One window's record of the window table.
struct WindowSettings {
    std::string label;
    std::string page;   // relative to the front-end folder: "index.html"
    std::string title;
    LogicalSize size;
    std::optional<LogicalSize> min_size;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys = false;
    bool drag_drop = true;
    // Made on first use: `create` records the window (it exists, hidden) and the first show,
    // focus, size change or `prepare` builds it and loads its page. A window that is seldom
    // shown costs nothing until then; its page asks for its state when it loads.
    bool deferred = false;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Builds a window from its record; the error is the host's text.
    virtual std::expected<void, std::string> create(const WindowSettings& settings) = 0;
    virtual bool exists(std::string_view label) const = 0;
    // Builds a deferred window now, hidden, so that its first show is quick (the overlay when a
    // focus starts). Nothing for a window already built or unknown.
    virtual void prepare(std::string_view label) = 0;
    // Whether the window has been built (a window not deferred is built by `create`).
    virtual bool is_built(std::string_view label) const = 0;
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void unminimize(std::string_view label) = 0;
    virtual void set_focus(std::string_view label) = 0;
    virtual void set_title(std::string_view label, std::string_view title) = 0;
    // The size of the page area in logical pixels; the error is the host's text.
    virtual std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) = 0;
    virtual void set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual void minimize(std::string_view label) = 0;
    // What the host knows of a window; nullopt when it cannot be read (no such window).
    // Safe from any thread: hosts answer from their own record, never by waiting on their loop.
    virtual std::optional<bool> is_visible(std::string_view label) const = 0;
    virtual std::optional<bool> is_minimized(std::string_view label) const = 0;
    // Whether the window has the keyboard focus, as its focus events last said; false where
    // windows are only records.
    virtual std::optional<bool> is_focused(std::string_view label) const = 0;
};

}  // namespace orvane::platform
