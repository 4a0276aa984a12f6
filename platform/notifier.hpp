// Desktop notifications: a title and a body shown by the session's notification server while the
// main window is out of view. Showing may block on the bus, so an implementation never blocks
// its caller: it answers through `done`, once, from a thread of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvane::platform {

struct DesktopNotice {
    std::string title;
    std::string body;
};

class Notifier {
public:
    // The failure text, or none when the server took the notification.
    using Done = std::function<void(std::optional<std::string> error)>;
    virtual ~Notifier() = default;
    // Returns at once; `done` (may be empty) runs exactly once unless `close` came first.
    virtual void show(DesktopNotice notice, Done done) = 0;
    // What a click on a notification runs (on the notifier's thread); set before the first show.
    virtual void on_activate(std::function<void()> activate) = 0;
    // No callback runs after this returns; a show still on the bus is left to finish alone.
    virtual void close() = 0;
};

}  // namespace orvane::platform
