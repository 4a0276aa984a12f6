// The event bus: bodies, the watcher and the tasks emit events; every attached host delivers
// them to its windows. Emission is safe from any thread.
#pragma once

#include <mutex>
#include <vector>

#include "app/dispatch/json.hpp"
#include "platform/host.hpp"

namespace orvane::app {

class EventBus final : public platform::EventSink {
public:
    void emit_all(std::string_view name, std::string payload_json) override;
    void emit_to(std::string_view window, std::string_view name, std::string payload_json) override;
    void attach(platform::EventListener* listener) override;
    void detach(platform::EventListener* listener) override;

    void emit_all(std::string_view name, const Json& payload) { emit_all(name, dump_json(payload)); }
    // An event that only moves the clock of the last one of its name on (platform::Event::clock_only).
    void emit_all_clock_only(std::string_view name, std::string payload_json);
    void emit_to(std::string_view window, std::string_view name, const Json& payload) {
        emit_to(window, name, dump_json(payload));
    }

private:
    void deliver(platform::Event event);
    std::mutex mu_;  // listeners must not emit from inside deliver
    std::vector<platform::EventListener*> listeners_;
};

}  // namespace orvane::app
