// A program's icon as PNG bytes, for the rule list. On Linux the icon is the one its desktop
// entry names; the fake answers a fixed picture for any regular file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::platform {

class ProgramIcons {
public:
    virtual ~ProgramIcons() = default;
    // None for a path that is no regular file, and whenever no icon comes out.
    virtual std::optional<std::vector<uint8_t>> exe_icon_png(std::string_view path) = 0;
};

// Whether the path names an existing regular file (symlinks followed).
bool is_regular_file_path(std::string_view path);

}  // namespace orvane::platform
