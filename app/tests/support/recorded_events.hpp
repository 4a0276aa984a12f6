// Every event the application sends, kept in order for a test to count.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/host.hpp"

namespace orvane::app::testing {

struct RecordedEvents final : platform::EventListener {
    std::mutex mu;
    std::vector<platform::Event> events;
    void deliver(const platform::Event& e) override {
        std::lock_guard lock(mu);
        events.push_back(e);
    }
    size_t count(std::string_view name) {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (const auto& e : events) n += e.name == name ? 1 : 0;
        return n;
    }
};

}  // namespace orvane::app::testing
