// The desktop host: GTK's main loop, one WebKitGTK window per window of the table loading the
// embedded pages from the app's own secure scheme, the tray icon, and a message box. All
// windows share one persistent web context, so local storage survives a restart and reaches
// every window; each window has its own content manager, so a call's window is known natively.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foreground.hpp"
#include "platform/host.hpp"

namespace orvane::platform {

struct DesktopOptions {
    std::string identifier;                 // "app.orvane": the tray's id and the icon's name
    std::filesystem::path web_data_dir;     // the web views' local storage and caches
    std::filesystem::path icon_dir;         // where the program's icon is written for the tray
    // The session's foreground reader, which under Wayland also brings windows forward through
    // the compositor; none: the overlay reads X11 alone.
    Foreground* foreground = nullptr;
};

struct DesktopCore;

class DesktopHost final : public Host, public EventLoop, public EventListener, public MessageBox {
public:
    // Opens the display (X11 only: keep-above and skip-taskbar need it). The error says why
    // there is no display to open.
    static std::expected<std::unique_ptr<DesktopHost>, std::string> open(DesktopOptions options);
    ~DesktopHost() override;

    EventLoop& loop() override { return *this; }
    EventListener& listener() override { return *this; }
    WindowHost& windows() override;
    MessageBox* message_box() override { return this; }
    Tray* tray() override;
    OverlayDesk* overlay_desk() override;
    void bind(const PageSource* pages, ShellEvents* shell) override;

    void post(std::function<void()> task) override;
    void quit(int exit_code) override;
    void deliver(const Event& event) override;
    void error_box(std::string_view title, std::string_view text) override;

    int run(CommandSink& sink) override;

    // For tests that turn the loop themselves: the sink calls go to, and one loop iteration.
    void set_sink(CommandSink* sink);
    void iterate();
    // The X11 window id of a window, 0 when it has none (not created, never shown).
    unsigned long xid(std::string_view label) const;
    // The address a window's web view shows now.
    std::string page_uri(std::string_view label) const;
    // The time the host draws over a window's page, none while the page draws its own.
    std::optional<std::string> drawn_clock(std::string_view label) const;

private:
    explicit DesktopHost(DesktopOptions options);
    std::unique_ptr<DesktopCore> core_;
};

// Whether a display can be opened (for the program's fall-back to the serve host).
bool desktop_display_available();

}  // namespace orvane::platform
