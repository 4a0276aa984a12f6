// The windows of the desktop host: GTK top-level windows made from the window table, each
// holding one web view. Requests from other threads are posted to the main loop; questions are
// answered from the cache the main loop keeps up to date.
#pragma once

#include <memory>

#include "platform/linux/desktop_impl.hpp"
#include "platform/windows.hpp"

namespace orvane::platform {

class GtkWindows final : public WindowHost {
public:
    explicit GtkWindows(DesktopCore& core);
    ~GtkWindows() override;

    std::expected<void, std::string> create(const WindowSettings& settings) override;
    bool exists(std::string_view label) const override;
    void prepare(std::string_view label) override;
    bool is_built(std::string_view label) const override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void unminimize(std::string_view label) override;
    void set_focus(std::string_view label) override;
    void set_title(std::string_view label, std::string_view title) override;
    std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) override;
    void set_always_on_top(std::string_view label, bool on_top) override;
    void minimize(std::string_view label) override;
    std::optional<bool> is_visible(std::string_view label) const override;
    std::optional<bool> is_minimized(std::string_view label) const override;
    std::optional<bool> is_focused(std::string_view label) const override;

    // Moves a window with the pointer (the drag handles of a frameless window).
    void start_dragging(std::string_view label);

private:
    // Runs `op` with the window on the main thread; a missing window is skipped, a deferred one
    // is built first when `build` says so, else skipped too.
    void with_window(std::string_view label, std::function<void(DesktopWindow&)> op, bool build = true);
    // The GTK window and its web view, on the main thread.
    DesktopWindow* build_window(const WindowSettings& settings);
    // Whether the mini window's showing waits for the foreground reader (mini_window_ready) and,
    // where the compositor needs it, for its role written again (mini_role_written_late), at
    // most kMiniHoldMs; the main loop shows it once that is over. A wait that ran out is not
    // waited again.
    bool hold_mini(DesktopWindow& w);
    bool mini_settled(DesktopWindow& w);
    struct RoleWatch;
    DesktopCore& core_;
    // The main thread's: the held showing, whether one is wanted, when the wait runs out
    // (monotonic, µs; -1 once a wait ran out), and the role's watch, once for the window.
    guint mini_hold_ = 0;
    bool mini_wanted_ = false;
    gint64 mini_hold_until_ = 0;
    bool role_watched_ = false;
    std::unique_ptr<RoleWatch> role_watch_;
};

}  // namespace orvane::platform
