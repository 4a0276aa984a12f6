// Where the program keeps its data, by the XDG base directory rules.
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const int err = errno;
        // A folder above that exists but refuses a look inside is no reason to stop here.
        if (err == EACCES && std::filesystem::is_directory(made)) continue;
        return std::unexpected("не удалось подготовить каталог данных: " + made.string() + ": " + std::strerror(err));
    }
    struct stat st {};
    int err = 0;
    if (::stat(dir.c_str(), &st) != 0) err = errno;
    else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
    else if (::access(dir.c_str(), W_OK | X_OK) != 0) err = errno;
    if (err != 0) return std::unexpected("не удалось подготовить каталог данных: " + dir.string() + ": " + std::strerror(err));
    return {};
}

}  // namespace orvane::platform
