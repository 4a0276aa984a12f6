// Program icons for the fake hosts: a 2 x 1 RGBA picture (a red pixel, then a half-transparent
// blue one) for every regular file; with `none` set, no icon at all. Counts its extractions.
#pragma once

#include <atomic>

#include "platform/icon.hpp"

namespace orvane::platform {

class FakeIcons final : public ProgramIcons {
public:
    explicit FakeIcons(bool none = false) : none_(none) {}
    std::optional<std::vector<uint8_t>> exe_icon_png(std::string_view path) override;
    std::atomic<int> extractions{0};

private:
    bool none_;
};

// ORVANE_FAKE_ICONS=none asks for the fake without icons.
bool fake_icons_none_from_env();

}  // namespace orvane::platform
