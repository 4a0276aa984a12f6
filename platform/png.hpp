// 8-bit RGBA pixels, rows top-down, as PNG bytes (libpng, its default compression).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane::platform {

// None when the size is zero, the pixels do not fill it, or encoding fails.
std::optional<std::vector<uint8_t>> encode_rgba_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

}  // namespace orvane::platform
