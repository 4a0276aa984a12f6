// The seam between a host (desktop, serve, headless) and the application: the host hands every
// page call to a CommandSink and receives events through an EventListener it attaches to the
// application's EventSink. Hosts never see app/; the application implements these interfaces.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_box.hpp"
#include "platform/overlay_desk.hpp"
#include "platform/pages.hpp"
#include "platform/shell.hpp"
#include "platform/windows.hpp"

namespace orvane::platform {

// Who sent a call, as the transport knows it; never read from the message itself (headless
// stdin is the one exception: that stream is the trusted controller).
struct Caller {
    std::string window;  // "main", "mini", "overlay"; each window holds one web view of that name
    bool local = true;   // the sending page is one the program serves itself
};

// One call as the transport delivered it.
struct CommandRequest {
    Caller caller;
    std::string command;    // exactly as the page sent it
    std::string args_json;  // the argument object as JSON text; empty means {}
    bool raw_bytes = false; // the call carried bytes instead of JSON (refused by every decoder)
};

// The answer of one call: ok with the answer as JSON text, or a rejection text (plain UTF-8,
// the host encodes it for its transport).
struct Reply {
    bool ok = false;
    std::string body;
};

// Called exactly once per call, on any thread (async commands answer from worker threads).
using ReplyFn = std::function<void(Reply)>;

// The application's command road: permission check, dispatch, answer.
class CommandSink {
public:
    virtual ~CommandSink() = default;
    // The refusal text when no grant covers `command` for `caller`, else nullopt. Hosts call it
    // for the framework commands they serve themselves (event listen/unlisten, dragging).
    virtual std::optional<std::string> refusal(const Caller& caller, std::string_view command) const = 0;
    // Runs the whole road for an application command. Must be called on the host's event-loop
    // thread; sync commands answer before it returns, async ones later from a worker thread.
    virtual void invoke(CommandRequest request, ReplyFn reply) = 0;
};

// One event for the pages. An empty `window` means every window.
struct Event {
    std::string name;     // "timer:snapshot"
    std::string payload;  // JSON text
    std::string window;
    // The same state as the last event of its name, only its clock moved on: a hidden page may
    // keep just the latest such event until it is shown.
    bool clock_only = false;
};

// Implemented by each host: writes an event to its windows. Called from any thread.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void deliver(const Event& event) = 0;
};

// The application's event bus. Hosts attach their listener; bodies emit through it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit_all(std::string_view name, std::string payload_json) = 0;
    virtual void emit_to(std::string_view window, std::string_view name, std::string payload_json) = 0;
    virtual void attach(EventListener* listener) = 0;
    virtual void detach(EventListener* listener) = 0;
};

// The host's event loop: the one thread where set-up, sync commands and window events run.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs `task` on the loop's thread, later; safe from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Asks the loop to end; the host's run function then returns `exit_code`.
    virtual void quit(int exit_code) = 0;
};

// What start-up needs of a host (desktop, serve, headless): its loop, its event listener, its
// windows, its message box (none where nobody may be kept waiting) and the loop itself.
class Host {
public:
    virtual ~Host() = default;
    virtual EventLoop& loop() = 0;
    virtual EventListener& listener() = 0;
    virtual WindowHost& windows() = 0;
    virtual MessageBox* message_box() = 0;
    // Runs the event loop on the calling thread until quit; returns the exit code.
    virtual int run(CommandSink& sink) = 0;
    // The pages and the shell handler the application lends the host before set-up creates
    // the windows; both outlive run(). Hosts without pages or a shell ignore them.
    virtual void bind(const PageSource* pages, ShellEvents* shell) {
        (void)pages;
        (void)shell;
    }
    // The tray icon, where the host has one.
    virtual Tray* tray() { return nullptr; }
    // The overlay's hold on the screen, where the host has windows of its own.
    virtual OverlayDesk* overlay_desk() { return nullptr; }
};

// The framework commands the windows may be granted, by their module-qualified identifiers.
// They never reach the application's dispatcher.
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kWindowStartDragging = "plugin:window|start_dragging";
// The page hands its running clock to the desktop host to draw, or takes it back.
inline constexpr std::string_view kClockPlace = "plugin:clock|place";
inline constexpr std::string_view kNotificationPermissionGranted = "plugin:notification|is_permission_granted";
inline constexpr std::string_view kNotificationRegisterListener = "plugin:notification|register_listener";

constexpr bool is_framework_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace orvane::platform
