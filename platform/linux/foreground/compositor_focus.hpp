// The window in front, and the idle time, as a Wayland compositor tells them. No protocol is
// common to the desktops, so each has its own source: GNOME Shell answers through the program's
// own Shell extension, KWin through a script loaded at start, wlroots compositors through the
// foreign-toplevel list (with the process from sway's or Hyprland's IPC). A source is asked once
// a tick on the watcher's thread; none takes an application lock or waits more than half a second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

class WaylandSession;

struct CompositorWindow {
    uint64_t handle = 0;     // the compositor's id of the window, for bringing it back; 0 unknown
    uint32_t pid = 0;        // 0 when the compositor does not say
    std::string app_id;      // the Wayland app id or the desktop entry's name; empty when none
    std::string window_class;
    std::string type = "normal";
    bool fullscreen = false;
    bool xwayland = false;
    int x = 0, y = 0, width = 0, height = 0;  // the frame in the desktop's layout; width 0 unknown
};

class CompositorFocus {
public:
    virtual ~CompositorFocus() = default;
    // For the start's log line: "GNOME Shell", "KWin", "sway" ...
    virtual std::string name() const = 0;
    // Whether it answers at all; a source that does not is left for the X11 reader.
    virtual bool available() = 0;
    // The focused window; none when no window has the focus or the answer did not read.
    virtual std::optional<CompositorWindow> focused() = 0;
    // Brings a window named by its handle forward; false when the compositor did not.
    virtual bool activate(uint64_t handle) { (void)handle; return false; }
    // Brings one of this program's own XWayland windows forward by its X11 id.
    virtual bool activate_x11(uint32_t xid) { (void)xid; return false; }
    // Lines said once at start, on standard error and where set up needs the user, in the interface.
    virtual std::vector<std::string> limits() const { return {}; }
    // The command the user must run before the source can answer; none when nothing is to do.
    virtual std::optional<std::string> setup_command() const { return std::nullopt; }
    // Lines on the source going or coming back since the last call, each change said once.
    virtual std::vector<std::string> take_news() { return {}; }
    // Seconds since the last input as this desktop counts them; 0 when it does not say. Asked
    // once a tick, after the window, whether or not the source answers for windows.
    virtual uint32_t idle_seconds() = 0;
    // The start's line on how the idle time is read; none when there is nothing to say of it.
    virtual std::optional<std::string> idle_limit() const { return std::nullopt; }
};

// The shell's extension: installed into the user's folder where the system has none of this
// version, asked over the session bus; the idle time is Mutter's.
std::unique_ptr<CompositorFocus> make_gnome_focus();
// The KWin script, loaded now and unloaded when the source goes; the idle time is `session`'s
// (none when it is null).
std::unique_ptr<CompositorFocus> make_kwin_focus(WaylandSession* session);
// The foreign-toplevel list of `session`, read once a tick for the window and the idle time
// alike, with sway's or Hyprland's IPC for the process. Made under sway, it first asks that the
// mini window never take the focus, waiting up to two seconds for the answer.
std::unique_ptr<CompositorFocus> make_wlroots_focus(WaylandSession& session);

// A process id as a compositor reports it; 0 (no pid) outside 1..2^31-1.
uint32_t pid_or_none(uint64_t pid);
// Whether an app id can name a program at all: a plain name of at most 255 bytes, without "/" or
// "\\", a leading dot or control characters. The app id is the client's own word.
bool plain_app_id(std::string_view id);

// The program an app id stands for, through the desktop entries of the data folders
// (`$XDG_DATA_HOME`, then `$XDG_DATA_DIRS`, Flatpak's exports among them): the entry named
// `<app id>.desktop`, else one whose StartupWMClass is the app id; its Exec's program, looked up
// on PATH. None when no entry names one.
std::optional<std::string> program_of_app_id(std::string_view app_id);
// The same over given folders (each holds `applications/`) and PATH, for tests.
std::optional<std::string> program_of_app_id(std::string_view app_id, const std::vector<std::filesystem::path>& data_dirs,
                                             std::string_view path_env);
// The program of an Exec line: its first word after `env` and its assignments, `flatpak run`'s
// `--command` or app id; a bare name is looked up on `path_env`.
std::optional<std::string> program_of_exec(std::string_view exec, std::string_view path_env);

}  // namespace orvane::platform
