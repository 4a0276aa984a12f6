// What a desktop shell tells the application (window events, tray menu picks) and the tray the
// application builds. Hosts without a screen have no tray and send no window events.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class WindowEventKind { focused, unfocused, close_requested };

// A window's close is always stopped by the host: windows live as long as the process, and
// the application decides what a close request means (hide, dismiss).
struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::focused;
};

// Called on the host's event-loop thread.
class ShellEvents {
public:
    virtual ~ShellEvents() = default;
    virtual void window_event(const WindowEvent& event) = 0;
    virtual void tray_menu(std::string_view item_id) = 0;
    // The one way out (the tray's quit, the end of headless input, a signal): runs the
    // program's exit routine, which ends the loop with 0. Only the first call counts.
    virtual void exit_requested() = 0;
};

struct TrayItem {
    std::string id;
    std::string text;
};

struct TrayContent {
    std::string id;       // "main"
    std::string tooltip;  // the product name
    std::vector<TrayItem> items;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Builds the icon and its menu once; the error is the host's text. A desktop without a
    // status-notifier host still counts as built: the icon is simply not shown there.
    virtual std::expected<void, std::string> build(const TrayContent& content) = 0;
    virtual bool built() const = 0;
    virtual void set_item_text(std::string_view item_id, std::string_view text) = 0;
    virtual void set_tooltip(std::string_view tooltip) = 0;
};

}  // namespace orvane::platform
