// The per-user application data folder: $XDG_DATA_HOME/<identifier>, else
// ~/.local/share/<identifier>.
#pragma once

#include <expected>
#include <filesystem>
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

}  // namespace orvane::platform
