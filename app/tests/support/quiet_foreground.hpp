// A foreground reader that sees nothing, for tests that drive the watcher's passes by hand.
#pragma once

#include <optional>
#include <string>

#include "platform/foreground.hpp"

namespace orvane::app::testing {

struct QuietForeground final : platform::Foreground {
    std::optional<platform::ForegroundWindow> foreground_window() override { return std::nullopt; }
    uint32_t idle_seconds() override { return 0; }
    bool init_address_reader() override { return true; }
    std::optional<std::string> browser_address(const platform::ForegroundWindow&) override { return std::nullopt; }
};

}  // namespace orvane::app::testing
