// Handing an address or a folder to the desktop: the user's browser for http(s) links, the file
// manager for a folder. The Linux one runs xdg-open with an argument vector, never a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // Only "http://" and "https://" addresses without control characters; the error is the
    // system's text. Returns once the opener has started, never waiting for the browser.
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
    virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
    // Shows a file selected in the file manager; where none answers, opens its folder.
    virtual std::expected<void, std::string> show_file(const std::filesystem::path& file) = 0;
};

// Whether the address may be handed on: the scheme exactly as written, no control character.
bool is_openable_url(std::string_view url);

// The file manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems on the session bus,
// a private connection, a 3 s limit) with the file's URI; the error is the bus's text.
std::expected<void, std::string> show_items_over_dbus(const std::filesystem::path& file);

// xdg-open: X11 and Wayland alike, the child with only descriptors 0-2 (stdin and stdout on
// /dev/null), default signal dispositions, and reaped by no one but init.
Opener& linux_opener();

}  // namespace orvane::platform
