// Start with the system: the user's autostart entry $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// (else ~/.config/autostart), written through the one desktop-entry writer. A test names faults
// to make a step fail with a given errno; the files are real in every host.
#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform {

// errno values a step fails with; 0 lets the step run for real.
struct AutostartFaults {
    int open = 0;     // the autostart folder cannot be made
    int exe = 0;      // the program's path cannot be read
    int write = 0;    // the entry cannot be written
    int remove = 0;   // the entry cannot be removed
};

enum class AutostartStep { open, exe, write, remove };
struct AutostartError {
    AutostartStep step;
    std::string text;  // strerror's text
};

class AutostartEntry {
public:
    // `dir` is the autostart folder; `identifier` names the entry file.
    AutostartEntry(std::filesystem::path dir, std::string identifier, const AutostartFaults* faults = nullptr);
    // The folder of the environment: $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart.
    static std::filesystem::path default_dir();

    std::filesystem::path file() const { return dir_ / (identifier_ + ".desktop"); }
    // Present when the entry reads and has an Exec line (whatever program it names).
    bool exists() const;
    std::expected<void, AutostartError> enable() const;
    // A missing entry counts as removed.
    std::expected<void, AutostartError> disable() const;
    // Older names of the entry, migrated at start-up.
    bool old_exists(std::string_view file_name) const;
    void remove_old(std::string_view file_name) const;

private:
    std::filesystem::path dir_;
    std::string identifier_;
    const AutostartFaults* faults_;
};

// The product name the entry shows.
inline constexpr std::string_view kAutostartName = "Лурвен";
// Older file names, in the order they are migrated.
inline constexpr std::string_view kOldAutostartFiles[] = {"amber-desk.desktop", "Orvane.desktop"};

}  // namespace orvane::platform
