// Desktop entry files (.desktop): the one writer of this program's own entries (the launcher
// entry and the autostart entry), with one quoting rule for Exec, and the reader that finds
// other programs' entries by their program.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// What this program writes; fields left empty are not written.
struct DesktopEntry {
    std::string type = "Application";
    std::string name;
    std::vector<std::string> exec;  // the program and its arguments, quoted by exec_line
    std::string path;               // the working folder
    std::string icon;
    std::vector<std::pair<std::string, std::string>> extra;  // further keys, in order
};

// The Exec value of an argument vector: arguments with reserved characters in double quotes
// (with '"', '`', '$' and '\' escaped inside), '%' doubled, as the desktop entry rules ask.
std::string exec_line(const std::vector<std::string>& argv);
// The file's text: the [Desktop Entry] group, every value escaped as a string value.
std::string format_desktop_entry(const DesktopEntry& entry);
// Writes the file whole or not at all, synced (platform/file_write.hpp); the error is strerror's text.
std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file, const DesktopEntry& entry);

// The keys of the [Desktop Entry] group, values unescaped; localised keys keep their "[ll]".
using DesktopKeys = std::map<std::string, std::string, std::less<>>;
DesktopKeys parse_desktop_entry(std::string_view text);
std::optional<DesktopKeys> read_desktop_entry(const std::filesystem::path& file);

// The arguments of an Exec value (quotes and escapes undone, "%%" as "%"); none when malformed.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

}  // namespace orvane::platform
