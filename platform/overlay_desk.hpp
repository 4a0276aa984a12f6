// What the overlay needs of the desktop to stay where it belongs: the window of another program
// in front and the monitor it is on, the overlay's own stacking state, taking and giving back the
// foreground, and the keyboard grab that keeps Alt+Tab from switching away while it is up.
// Window handles are the display server's window ids; 0 is none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreground.hpp"

namespace orvane::platform {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The foreground calls are safe from any thread; the rest run on the main loop's thread, and the
// overlay calls act on the window labelled "overlay". Answers that need the window manager come
// back through `done` on the main thread, never by waiting.
class OverlayDesk {
public:
    virtual ~OverlayDesk() = default;
    // The active window, read afresh, with its program (for the shell check); none when unusable.
    virtual std::optional<ForegroundWindow> foreground_window() = 0;
    // The active window when its process is not this one.
    virtual std::optional<uint64_t> foreground_of_other_process() = 0;
    // The whole monitor (panels included) holding `window`; without it, the one under the
    // pointer, else the primary. None when no monitor can be read.
    virtual std::optional<ScreenRect> monitor_rect(uint64_t window) = 0;
    // Sets the overlay's position and size when they differ from `rect`.
    virtual void fit_overlay_to_monitor(const ScreenRect& rect) = 0;
    // Unmapped, hidden, not kept above or not the active window.
    virtual bool overlay_needs_reassert() = 0;
    // Maps, deiconifies, keeps above, raises and asks for the foreground; `done` is true once the
    // window manager names the overlay active, false after 100 ms without it.
    virtual void force_window_front(std::function<void(bool)> done) = 0;
    // Raises `window` and asks for it to be active; `done` as above.
    virtual void focus_window(uint64_t window, std::function<void(bool)> done) = 0;
    // Takes (on) or drops (off) the keyboard grab on the overlay; a grab asked for before the
    // window is viewable is taken when it maps.
    virtual void set_keyboard_grab(bool on) = 0;
};

// A record of the calls and scripted answers, for tests and for hosts without a screen.
class FakeOverlayDesk final : public OverlayDesk {
public:
    std::optional<ForegroundWindow> foreground_window() override;
    std::optional<uint64_t> foreground_of_other_process() override;
    std::optional<ScreenRect> monitor_rect(uint64_t window) override;
    void fit_overlay_to_monitor(const ScreenRect& rect) override;
    bool overlay_needs_reassert() override;
    void force_window_front(std::function<void(bool)> done) override;
    void focus_window(uint64_t window, std::function<void(bool)> done) override;
    void set_keyboard_grab(bool on) override;

    // Scripted answers.
    void set_foreground(std::optional<ForegroundWindow> window, bool own_process = false);
    void set_monitor(std::optional<ScreenRect> rect);
    void set_needs_reassert(bool needs);
    void set_front_result(bool ok);
    void set_focus_result(bool ok);

    // What was asked, in order: "fit 0,0 1920x1080", "front", "focus 42", "grab on", "grab off".
    std::vector<std::string> log() const;
    void clear_log();
    bool grabbed() const;

private:
    void note(std::string line);
    mutable std::mutex mu_;
    std::optional<ForegroundWindow> foreground_;
    bool own_ = false;
    std::optional<ScreenRect> monitor_;
    bool needs_reassert_ = false;
    bool front_ok_ = true;
    bool focus_ok_ = true;
    bool grabbed_ = false;
    std::vector<std::string> log_;
};

}  // namespace orvane::platform
