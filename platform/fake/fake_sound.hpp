// A sound that only counts its beeps; a set failure text makes each one fail.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/sound.hpp"

namespace orvane::platform {

class FakeSound final : public Sound {
public:
    std::expected<void, std::string> warning_beep() override {
        beeps.fetch_add(1);
        std::lock_guard lock(mu_);
        if (!failure.empty()) return std::unexpected(failure);
        return {};
    }
    void fail_with(std::string text) {
        std::lock_guard lock(mu_);
        failure = std::move(text);
    }
    std::atomic<int> beeps{0};

private:
    std::mutex mu_;
    std::string failure;
};

}  // namespace orvane::platform
