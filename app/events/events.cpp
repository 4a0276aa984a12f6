#include "app/events/events.hpp"

#include <algorithm>

namespace orvane::app {

void EventBus::deliver(platform::Event event) {
    std::lock_guard lock(mu_);
    for (platform::EventListener* l : listeners_) l->deliver(event);
}

void EventBus::emit_all(std::string_view name, std::string payload_json) {
    deliver(platform::Event{std::string(name), std::move(payload_json), {}});
}

void EventBus::emit_all_clock_only(std::string_view name, std::string payload_json) {
    deliver(platform::Event{std::string(name), std::move(payload_json), {}, true});
}

void EventBus::emit_to(std::string_view window, std::string_view name, std::string payload_json) {
    deliver(platform::Event{std::string(name), std::move(payload_json), std::string(window)});
}

void EventBus::attach(platform::EventListener* listener) {
    std::lock_guard lock(mu_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void EventBus::detach(platform::EventListener* listener) {
    std::lock_guard lock(mu_);
    std::erase(listeners_, listener);
}

}  // namespace orvane::app
