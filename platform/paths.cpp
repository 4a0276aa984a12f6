// Where the program keeps its data, by the XDG base directory rules.
#include "platform/paths.hpp"

#include <cstdlib>

namespace orvane::platform {

std::expected<std::filesystem::path, std::string> app_data_dir_from(std::string_view identifier,
                                                                    std::string_view xdg_data_home,
                                                                    std::string_view home) {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (!xdg_data_home.empty() && xdg_data_home.front() == '/')
        return std::filesystem::path(xdg_data_home) / identifier;
    if (!home.empty() && home.front() == '/')
        return std::filesystem::path(home) / ".local" / "share" / identifier;
    return std::unexpected(std::string("не найден каталог данных пользователя: не заданы XDG_DATA_HOME и HOME"));
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return app_data_dir_from(identifier, xdg ? xdg : "", home ? home : "");
}

}  // namespace orvane::platform
