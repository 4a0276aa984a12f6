// The folders of the XDG base directory rules that the program uses: its per-user data folder
// ($XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>), the data folders where
// desktop entries, icons and the Shell extension are looked for, and the Pictures folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share) and the system's ($XDG_DATA_DIRS,
// else /usr/local/share and /usr/share), from the environment. Only absolute folders count, as
// the XDG rules say: none for the user's when neither names one.
std::optional<std::filesystem::path> env_data_home();
std::vector<std::filesystem::path> env_data_dirs();
// Both, in lookup order: the user's folder first.
std::vector<std::filesystem::path> env_data_folders();
// The same over given values (empty means unset), for tests.
std::optional<std::filesystem::path> data_home_from(std::string_view xdg_data_home, std::string_view home);
std::vector<std::filesystem::path> data_dirs_from(std::string_view xdg_data_dirs);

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
