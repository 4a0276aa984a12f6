// The launcher entry that gives the program's notifications their name and icon: the desktop
// entry <identifier>.desktop in the user's applications folder. An installer's entry of that
// name in a system data folder takes its place, and the own copy then goes.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct LauncherRequest {
    std::string identifier;                     // "app.orvane": the entry's file id
    std::string name;                           // the entry's Name
    std::filesystem::path exe;                  // the running executable
    std::filesystem::path icon;                 // the icon file, written from the embedded one if missing
    std::optional<std::filesystem::path> data_home;  // the user's data folder; none: no menu folder
    std::vector<std::filesystem::path> data_dirs;    // the system's data folders, in lookup order
};

struct LauncherEntry {
    std::filesystem::path path;  // the entry in use
    bool created = false;        // written by this call
};

enum class LauncherErrorKind { no_folder, step };
struct LauncherError {
    LauncherErrorKind kind = LauncherErrorKind::no_folder;
    std::string step;  // "запись ярлыка: " and the system's text
};

std::string launcher_error_text(const LauncherError& error);

// Rewrites the own entry only when its Exec or Icon differs from what it should be.
std::expected<LauncherEntry, LauncherError> ensure_launcher_entry(const LauncherRequest& request);

}  // namespace orvane::platform
