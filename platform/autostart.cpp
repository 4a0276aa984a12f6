#include "platform/autostart.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/desktop_entry.hpp"

namespace orvane::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool entry_has_exec(const std::filesystem::path& file) {
    auto keys = read_desktop_entry(file);
    return keys && keys->contains("Exec");
}

}  // namespace

AutostartEntry::AutostartEntry(std::filesystem::path dir, std::string identifier, const AutostartFaults* faults)
    : dir_(std::move(dir)), identifier_(std::move(identifier)), faults_(faults) {}

std::filesystem::path AutostartEntry::default_dir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

bool AutostartEntry::exists() const { return entry_has_exec(file()); }

std::expected<void, AutostartError> AutostartEntry::enable() const {
    if (faults_ && faults_->open) return std::unexpected(AutostartError{AutostartStep::open, errno_text(faults_->open)});
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return std::unexpected(AutostartError{AutostartStep::open, errno_text(ec.value())});
    if (faults_ && faults_->exe) return std::unexpected(AutostartError{AutostartStep::exe, errno_text(faults_->exe)});
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(AutostartError{AutostartStep::exe, errno_text(ec.value())});
    if (faults_ && faults_->write)
        return std::unexpected(AutostartError{AutostartStep::write, errno_text(faults_->write)});
    DesktopEntry entry;
    entry.name = std::string(kAutostartName);
    entry.exec = {exe.string()};
    if (auto ok = write_desktop_entry(file(), entry); !ok)
        return std::unexpected(AutostartError{AutostartStep::write, ok.error()});
    return {};
}

std::expected<void, AutostartError> AutostartEntry::disable() const {
    if (faults_ && faults_->remove)
        return std::unexpected(AutostartError{AutostartStep::remove, errno_text(faults_->remove)});
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(AutostartError{AutostartStep::remove, errno_text(ec.value())});
    return {};
}

bool AutostartEntry::old_exists(std::string_view file_name) const { return entry_has_exec(dir_ / file_name); }

void AutostartEntry::remove_old(std::string_view file_name) const {
    std::error_code ignored;
    std::filesystem::remove(dir_ / file_name, ignored);
}

}  // namespace orvane::platform
