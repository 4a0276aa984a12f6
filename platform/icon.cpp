#include "platform/icon.hpp"

#include <filesystem>
#include <string>

namespace orvane::platform {

bool is_regular_file_path(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

}  // namespace orvane::platform
