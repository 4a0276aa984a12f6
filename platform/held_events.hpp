// Events sent to a page before it first listens to their name (a window built on first use, a
// page still loading, a browser tab not yet connected): both hosts keep the latest few per name
// and hand them over when the page listens. A name once listened to is not held again, so a
// page that stops listening costs nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace orvane::platform {

class HeldEvents {
public:
    // Held for a name never listened to: the latest few, so a page that never listens costs little.
    static constexpr size_t kPerName = 16;

    // Keeps `event` unless its name was listened to before.
    void hold(const Event& event);
    // The page listens to `name` from now on: what was held for it, oldest first.
    std::deque<Event> listened(std::string_view name);

private:
    std::map<std::string, std::deque<Event>, std::less<>> held_;
    std::set<std::string, std::less<>> ever_listened_;
};

}  // namespace orvane::platform
