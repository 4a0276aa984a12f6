// The device's cache of program icons in `app_icons`, one PNG per program stem. A stem is never
// resolved (no row), resolved without an icon (a row without PNG: not tried again), or has a PNG.
// Also finds the latest executable path seen for a program name in this device's activity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct CachedIcon {
    std::optional<std::vector<uint8_t>> png;  // absent: resolved, no icon to be had
    bool operator==(const CachedIcon&) const = default;
};

// nullopt when the stem was never resolved. The stem is compared exactly.
Result<std::optional<CachedIcon>> get_app_icon(Store& store, std::string_view stem);

// Stores the outcome of resolving `stem`, replacing an earlier one.
Status put_app_icon(Store& store, std::string_view stem, std::optional<std::span<const uint8_t>> png,
                    core::UtcTime now);

// The path of this device's latest interval whose program name equals `name` ignoring ASCII case.
Result<std::optional<std::string>> exe_path_for_app(Store& store, std::string_view name);

}  // namespace orvane::storage
