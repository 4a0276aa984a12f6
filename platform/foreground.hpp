// What is in front of the user, as the watcher asks for it once a second from its own thread:
// the active window's program, its kind, whether it fills the screen, a browser's address and
// the seconds since the last input. Nothing here takes an application lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct ForegroundWindow {
    std::string exe_path;      // the owning process's executable, " (deleted)" dropped
    std::string exe_stem;      // its file name without the extension (stem_of)
    std::string window_class;  // the class half of WM_CLASS
    // "normal", or the window type that marks the desktop's own surfaces: "dock",
    // "notification", "popup_menu", "dropdown_menu", "desktop".
    std::string type = "normal";
    bool fullscreen = false;
    uint32_t pid = 0;
    // The server's window id (under Wayland the compositor's); 0 for the fake.
    uint64_t handle = 0;
    // The window's frame on the desktop where the compositor tells it (width 0: unknown).
    int x = 0, y = 0, width = 0, height = 0;
};

// A path's file name without its extension, case kept: what follows its last "/", up to its
// last "." unless the name starts there.
std::string stem_of(std::string_view path);

class Foreground {
public:
    virtual ~Foreground() = default;
    // Called once on the watcher's thread before any reading: connects to the session.
    virtual void start() {}
    // The active window, read afresh; none when there is no usable one.
    virtual std::optional<ForegroundWindow> foreground_window() = 0;
    // Seconds since the last keyboard or mouse input; 0 when unknown.
    virtual uint32_t idle_seconds() = 0;
    // Called once on the watcher's thread: whether browser addresses can be read at all.
    virtual bool init_address_reader() = 0;
    // The raw text of the browser's address bar; none when unread.
    virtual std::optional<std::string> browser_address(const ForegroundWindow& window) = 0;
    // Lines for stderr, said once at start (an unreadable session, say).
    virtual std::vector<std::string> limits() const { return {}; }
    // Under Wayland the compositor brings windows forward, and handles are its own: whether this
    // reader does so, a window of another program by its handle, and one of this program's own
    // XWayland windows by its X11 id. Any thread; false when the compositor did not.
    virtual bool compositor_activation() { return false; }
    virtual bool activate_window(uint64_t handle) { (void)handle; return false; }
    virtual bool activate_own_x11_window(uint32_t xid) { (void)xid; return false; }
    // A command the user must run before the window in front can be read; said once in the
    // interface as well. None when nothing is to do.
    virtual std::optional<std::string> setup_command() const { return std::nullopt; }
    // Whether this program's mini window may be mapped yet: where the compositor focuses every
    // window it maps unless a rule it was given says otherwise, not before the reader's start has
    // asked for that rule. Any thread; never waits.
    virtual bool mini_window_ready() const { return true; }
    // Whether the compositor learns the mini window's X11 role only from a change made after it
    // took note of the window (sway's XWayland reads none as it maps it, and its rule names the
    // role): the host writes the role again then, before the window first maps.
    virtual bool mini_role_written_late() const { return false; }
};

// The scripted stand-in: ORVANE_FAKE_FOREGROUND names a file of JSON lines
// {"exe","class","type","address","idle","fullscreen"}, one per reading, the last repeated.
// A line that does not read is named on stderr and gives no window. Unset: never a window.
class FakeForeground final : public Foreground {
public:
    explicit FakeForeground(std::string path) : path_(std::move(path)) {}
    std::optional<ForegroundWindow> foreground_window() override;
    uint32_t idle_seconds() override { return idle_; }
    bool init_address_reader() override { return true; }
    std::optional<std::string> browser_address(const ForegroundWindow&) override { return address_; }

private:
    std::string path_;
    size_t offset_ = 0;     // where the next line starts
    std::string last_line_;  // repeated once the file ends
    uint32_t idle_ = 0;
    std::optional<std::string> address_;
};

// One line of the fake's file; the error text names what is wrong.
struct FakeForegroundLine {
    std::optional<ForegroundWindow> window;
    std::optional<std::string> address;
    uint32_t idle = 0;
};
std::optional<FakeForegroundLine> read_fake_foreground_line(std::string_view line, std::string* error);

// The fake as the environment sets it up.
std::unique_ptr<Foreground> fake_foreground_from_env();

}  // namespace orvane::platform
