#include "platform/held_events.hpp"

namespace orvane::platform {

void HeldEvents::hold(const Event& event) {
    if (listened_by_.contains(event.name)) return;
    auto& queue = held_[event.name];
    queue.push_back(event);
    if (queue.size() > kPerName) queue.pop_front();
}

std::deque<Event> HeldEvents::listened(std::string_view name, uint64_t page) {
    auto pages = listened_by_.find(name);
    if (pages == listened_by_.end()) pages = listened_by_.emplace(std::string(name), std::set<uint64_t>{}).first;
    pages->second.insert(page);
    auto it = held_.find(name);
    if (it == held_.end()) return {};
    std::deque<Event> events = std::move(it->second);
    held_.erase(it);
    return events;
}

void HeldEvents::page_gone(uint64_t page) {
    for (auto it = listened_by_.begin(); it != listened_by_.end();) {
        it->second.erase(page);
        it = it->second.empty() ? listened_by_.erase(it) : std::next(it);
    }
}

}  // namespace orvane::platform
