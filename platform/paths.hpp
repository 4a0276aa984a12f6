// The per-user application data folder: $XDG_DATA_HOME/<identifier>, else
// ~/.local/share/<identifier>.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// Creates `dir` and every missing folder above it as 0700: notes and tasks are no one else's
// to read. An existing folder keeps its mode. The error is the start-up text with the cause:
// "не удалось подготовить каталог данных: <folder>: <system's text>".
std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir);

// The same rule over given values (empty means unset), for tests.
std::expected<std::filesystem::path, std::string> app_data_dir_from(std::string_view identifier,
                                                                    std::string_view xdg_data_home,
                                                                    std::string_view home);

// The user's Pictures folder: XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs). None when the file or the entry is missing, the value is not an
// absolute path or it is the home folder itself (where xdg-user-dirs points a disabled folder).
std::optional<std::filesystem::path> pictures_dir();
// The same over the file's text and the home folder, for tests.
std::optional<std::filesystem::path> pictures_dir_from(std::string_view user_dirs, std::string_view home);

}  // namespace orvane::platform
