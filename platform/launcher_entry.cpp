#include "platform/launcher_entry.hpp"

#include <fstream>

#include "platform/desktop_entry.hpp"
#include "platform/embedded_icon.hpp"
#include "platform/file_write.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

DesktopEntry wanted_entry(const LauncherRequest& r) {
    DesktopEntry e;
    e.name = r.name;
    e.exec = {r.exe.string()};
    e.path = r.exe.parent_path().string();
    e.icon = r.icon.string();
    return e;
}

// The icon file, written again whenever it is not the program's own picture byte for byte: a
// file cut short by a crash, damaged, or an older version's. A failure leaves the entry pointing
// at a missing file, which the desktop shows with its generic icon.
void ensure_icon_file(const fs::path& icon) {
    if (icon.empty()) return;
    const std::string_view png = embedded_icon_png();
    {
        std::ifstream in(icon, std::ios::binary);
        if (in) {
            std::string have(png.size() + 1, '\0');
            in.read(have.data(), static_cast<std::streamsize>(have.size()));
            if (!in.bad() && static_cast<size_t>(in.gcount()) == png.size() && std::string_view(have).substr(0, png.size()) == png)
                return;
        }
    }
    std::error_code ec;
    fs::create_directories(icon.parent_path(), ec);
    (void)write_file_atomically(icon, png);
}

}  // namespace

std::string launcher_error_text(const LauncherError& error) {
    if (error.kind == LauncherErrorKind::no_folder) return "не найдена папка меню приложений";
    return "не удалось создать ярлык для уведомлений: " + error.step;
}

std::expected<LauncherEntry, LauncherError> ensure_launcher_entry(const LauncherRequest& r) {
    if (!r.data_home || r.data_home->empty()) return std::unexpected(LauncherError{LauncherErrorKind::no_folder, {}});
    const std::string file_name = r.identifier + ".desktop";
    const fs::path own = *r.data_home / "applications" / file_name;
    std::error_code ec;

    for (const fs::path& dir : r.data_dirs) {
        const fs::path installed = dir / "applications" / file_name;
        if (installed == own || !fs::is_regular_file(installed, ec)) continue;
        fs::remove(own, ec);  // a failure to delete is no failure of the entry
        return LauncherEntry{installed, false};
    }

    const DesktopEntry wanted = wanted_entry(r);
    ensure_icon_file(r.icon);
    if (auto keys = read_desktop_entry(own)) {
        auto exec = keys->find("Exec");
        auto icon = keys->find("Icon");
        if (exec != keys->end() && exec->second == exec_line(wanted.exec) && icon != keys->end() &&
            icon->second == wanted.icon)
            return LauncherEntry{own, false};
    }
    fs::create_directories(own.parent_path(), ec);  // a failure shows in the write below
    if (auto ok = write_desktop_entry(own, wanted); !ok)
        return std::unexpected(LauncherError{LauncherErrorKind::step, "запись ярлыка: " + ok.error()});
    return LauncherEntry{own, true};
}

}  // namespace orvane::platform
