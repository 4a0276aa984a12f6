#include "platform/held_events.hpp"

namespace orvane::platform {

void HeldEvents::hold(const Event& event) {
    if (ever_listened_.contains(event.name)) return;
    auto& queue = held_[event.name];
    queue.push_back(event);
    if (queue.size() > kPerName) queue.pop_front();
}

std::deque<Event> HeldEvents::listened(std::string_view name) {
    if (!ever_listened_.contains(name)) ever_listened_.emplace(name);
    auto it = held_.find(name);
    if (it == held_.end()) return {};
    std::deque<Event> events = std::move(it->second);
    held_.erase(it);
    return events;
}

}  // namespace orvane::platform
