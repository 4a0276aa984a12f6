// Where the program keeps its data, by the XDG base directory rules.
#include "platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvane::platform {

namespace {

std::string_view env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

std::optional<std::filesystem::path> data_home_from(std::string_view xdg_data_home, std::string_view home) {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (!xdg_data_home.empty() && xdg_data_home.front() == '/') return std::filesystem::path(xdg_data_home);
    if (!home.empty() && home.front() == '/') return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::vector<std::filesystem::path> data_dirs_from(std::string_view xdg_data_dirs) {
    const std::string_view all = !xdg_data_dirs.empty() ? xdg_data_dirs : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> out;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        if (end > start && all[start] == '/') out.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<std::filesystem::path> env_data_home() { return data_home_from(env_text("XDG_DATA_HOME"), env_text("HOME")); }

std::vector<std::filesystem::path> env_data_dirs() { return data_dirs_from(env_text("XDG_DATA_DIRS")); }

std::vector<std::filesystem::path> env_data_folders() {
    std::vector<std::filesystem::path> out;
    if (auto home = env_data_home()) out.push_back(std::move(*home));
    for (std::filesystem::path& dir : env_data_dirs()) out.push_back(std::move(dir));
    return out;
}

std::expected<std::filesystem::path, std::string> app_data_dir_from(std::string_view identifier,
                                                                    std::string_view xdg_data_home,
                                                                    std::string_view home) {
    if (auto dir = data_home_from(xdg_data_home, home)) return *dir / identifier;
    return std::unexpected(std::string("не найден каталог данных пользователя: не заданы XDG_DATA_HOME и HOME"));
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    return app_data_dir_from(identifier, env_text("XDG_DATA_HOME"), env_text("HOME"));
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

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::filesystem::path> pictures_dir_from(std::string_view user_dirs, std::string_view home) {
    std::optional<std::string> value;
    while (!user_dirs.empty()) {
        const size_t end = user_dirs.find('\n');
        std::string_view line = trim(user_dirs.substr(0, end));
        user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
        if (line.empty() || line.front() == '#' || !line.starts_with("XDG_PICTURES_DIR")) continue;
        line.remove_prefix(std::string_view("XDG_PICTURES_DIR").size());
        line = trim(line);
        if (line.empty() || line.front() != '=') continue;
        line = trim(line.substr(1));
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        // The file's own shell quoting: a backslash keeps the next character.
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            text += line[i];
        }
        value = std::move(text);  // the last entry wins, as in the shell
    }
    if (!value) return std::nullopt;
    std::string path = *value;
    if (path == "$HOME" || path.starts_with("$HOME/")) {
        if (home.empty() || home.front() != '/') return std::nullopt;
        path = std::string(home) + path.substr(5);
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::filesystem::path dir = std::filesystem::path(path).lexically_normal();
    std::string normal = dir.string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    std::string home_normal = std::filesystem::path(std::string(home)).lexically_normal().string();
    while (home_normal.size() > 1 && home_normal.back() == '/') home_normal.pop_back();
    if (normal == home_normal) return std::nullopt;
    return std::filesystem::path(normal);
}

std::optional<std::filesystem::path> pictures_dir() {
    const char* home_env = std::getenv("HOME");
    const std::string home = home_env ? home_env : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path file;
    if (config != nullptr && config[0] == '/') file = std::filesystem::path(config) / "user-dirs.dirs";
    else if (!home.empty() && home.front() == '/') file = std::filesystem::path(home) / ".config" / "user-dirs.dirs";
    else return std::nullopt;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return pictures_dir_from(text.str(), home);
}

}  // namespace orvane::platform
