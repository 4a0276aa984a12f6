// The warning sound through libcanberra: one context for the process, made at the first beep.
#pragma once

#include <mutex>

#include "platform/sound.hpp"

struct ca_context;

namespace orvane::platform {

class CanberraSound final : public Sound {
public:
    CanberraSound() = default;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;
    ~CanberraSound() override;
    std::expected<void, std::string> warning_beep() override;

private:
    std::mutex mu_;
    ca_context* context_ = nullptr;
};

}  // namespace orvane::platform
