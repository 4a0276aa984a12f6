// The data folder the application was given, or the refusal when it has none (tests without one).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::app {

class App;

std::expected<std::filesystem::path, std::string> data_dir(App& app, bool english);

}  // namespace orvane::app
