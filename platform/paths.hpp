// The per-user application data folder: $XDG_DATA_HOME/<identifier>, else
// ~/.local/share/<identifier>.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform {

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// The same rule over given values (empty means unset), for tests.
std::expected<std::filesystem::path, std::string> app_data_dir_from(std::string_view identifier,
                                                                    std::string_view xdg_data_home,
                                                                    std::string_view home);

}  // namespace orvane::platform
