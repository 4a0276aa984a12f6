#include "platform/fake/fake_icons.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "platform/png.hpp"

namespace orvane::platform {

std::optional<std::vector<uint8_t>> FakeIcons::exe_icon_png(std::string_view path) {
    if (!is_regular_file_path(path)) return std::nullopt;
    extractions.fetch_add(1);
    if (none_) return std::nullopt;
    static constexpr std::array<uint8_t, 8> kPixels = {255, 0, 0, 255, 0, 0, 255, 128};
    return encode_rgba_png(2, 1, kPixels);
}

bool fake_icons_none_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_ICONS");
    return v != nullptr && std::string_view(v) == "none";
}

}  // namespace orvane::platform
