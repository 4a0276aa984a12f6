// Events sent to a page before it listens to their name (a window built on first use, a page
// still loading, a page loaded anew after a crash or a reload, a browser tab not yet connected):
// both hosts keep the latest few per name and hand them over when a page listens. While a page
// that listened to a name is alive nothing is held for it, so a page that stops listening costs
// nothing and is never handed old events later; once that page is gone, the name is held again
// for the page that comes next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace orvane::platform {

class HeldEvents {
public:
    // Held per name: the latest few, so a page that never listens costs little.
    static constexpr size_t kPerName = 16;

    // Keeps `event` unless a page alive now has listened to its name.
    void hold(const Event& event);
    // Page `page` listens to `name` from now on: what was held for it, oldest first.
    std::deque<Event> listened(std::string_view name, uint64_t page = 0);
    // Page `page` is gone (loaded anew, crashed, its socket closed): the names only it listened
    // to are held again.
    void page_gone(uint64_t page = 0);

private:
    std::map<std::string, std::deque<Event>, std::less<>> held_;
    // Per name, the pages alive now that have listened to it.
    std::map<std::string, std::set<uint64_t>, std::less<>> listened_by_;
};

}  // namespace orvane::platform
