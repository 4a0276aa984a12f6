#include "platform/linux/program_icons.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/rules.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/paths.hpp"
#include "platform/png.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kIconPx = 32;

// One extraction at a time: GTK's icon theme is not for concurrent use.
std::mutex& icon_mutex() {
    static std::mutex mu;
    return mu;
}

std::string env_or(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

std::vector<std::string> split_colons(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(':', start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) out.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct FoundEntry {
    std::string id;  // file id without ".desktop"
    DesktopKeys keys;
};

// Every entry once, by file id, the first folder winning.
std::vector<FoundEntry> all_entries(const std::vector<fs::path>& folders) {
    std::vector<FoundEntry> out;
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        const fs::path apps = folder / "applications";
        std::error_code ec;
        if (!fs::is_directory(apps, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(apps, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            std::string id = p.lexically_relative(apps).replace_extension().generic_string();
            for (char& c : id)
                if (c == '/') c = '-';
            if (!seen.insert(id).second) continue;
            auto keys = read_desktop_entry(p);
            if (!keys) continue;
            if (auto hidden = keys->find("Hidden"); hidden != keys->end() && hidden->second == "true") continue;
            out.push_back({std::move(id), std::move(*keys)});
        }
    }
    return out;
}

// The program a TryExec or Exec names, as a real path; none when it cannot be found.
std::optional<fs::path> resolve_program(std::string_view program) {
    if (program.empty()) return std::nullopt;
    std::error_code ec;
    if (program.find('/') != std::string_view::npos) {
        fs::path real = fs::canonical(fs::path(std::string(program)), ec);
        if (ec) return std::nullopt;
        return real;
    }
    for (const std::string& dir : split_colons(env_or("PATH", "/usr/local/bin:/usr/bin:/bin"))) {
        const fs::path candidate = fs::path(dir) / std::string(program);
        if (!fs::is_regular_file(candidate, ec) || access(candidate.c_str(), X_OK) != 0) continue;
        fs::path real = fs::canonical(candidate, ec);
        if (!ec) return real;
    }
    return std::nullopt;
}

bool names_program(const DesktopKeys& keys, const fs::path& target) {
    if (auto t = keys.find("TryExec"); t != keys.end())
        if (auto real = resolve_program(t->second); real && *real == target) return true;
    if (auto e = keys.find("Exec"); e != keys.end())
        if (auto args = split_exec(e->second); args && !args->empty())
            if (auto real = resolve_program(args->front()); real && *real == target) return true;
    return false;
}

const FoundEntry* entry_for(const std::vector<FoundEntry>& entries, const fs::path& target, const std::string& stem) {
    for (const FoundEntry& e : entries)
        if (names_program(e.keys, target)) return &e;
    if (stem.empty()) return nullptr;
    for (const FoundEntry& e : entries) {
        if (ascii_lower(e.id) == stem) return &e;
        if (auto wm = e.keys.find("StartupWMClass"); wm != e.keys.end() && ascii_lower(wm->second) == stem) return &e;
    }
    return nullptr;
}

GdkPixbuf* load_file_icon(const std::string& file) {
    int w = 0;
    int h = 0;
    if (gdk_pixbuf_get_file_info(file.c_str(), &w, &h) == nullptr) return nullptr;
    // Small pictures stay as drawn; larger ones (and sizeless vectors) come at the list's size.
    if (w > 0 && h > 0 && w <= kIconPx && h <= kIconPx) return gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    return gdk_pixbuf_new_from_file_at_size(file.c_str(), kIconPx, kIconPx, nullptr);
}

GdkPixbuf* load_theme_icon(std::string name, const std::vector<fs::path>& folders) {
    for (std::string_view ext : {".png", ".svg", ".xpm"})
        if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
    GtkIconTheme* theme = gtk_icon_theme_new();
    std::vector<std::string> paths;
    for (const fs::path& f : folders) paths.push_back((f / "icons").string());
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        paths.push_back((fs::path(home) / ".icons").string());
    for (const fs::path& f : folders) paths.push_back((f / "pixmaps").string());
    std::vector<const gchar*> raw;
    for (const std::string& p : paths) raw.push_back(p.c_str());
    gtk_icon_theme_set_search_path(theme, raw.data(), static_cast<gint>(raw.size()));
    GdkPixbuf* pixbuf = nullptr;
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), kIconPx, GTK_ICON_LOOKUP_FORCE_SIZE)) {
        pixbuf = gtk_icon_info_load_icon(info, nullptr);
        g_object_unref(info);
    }
    g_object_unref(theme);
    return pixbuf;
}

std::optional<std::vector<uint8_t>> pixbuf_png(GdkPixbuf* source) {
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(source) ? g_object_ref(source)
                                                         : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
    std::optional<std::vector<uint8_t>> out;
    if (rgba != nullptr && gdk_pixbuf_get_bits_per_sample(rgba) == 8 && gdk_pixbuf_get_n_channels(rgba) == 4) {
        const int w = gdk_pixbuf_get_width(rgba);
        const int h = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* bytes = gdk_pixbuf_read_pixels(rgba);
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::copy_n(bytes + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4,
                        pixels.begin() + static_cast<ptrdiff_t>(y) * w * 4);
        out = encode_rgba_png(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels);
    }
    if (rgba != nullptr) g_object_unref(rgba);
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> DesktopEntryIcons::exe_icon_png(std::string_view path) {
    if (!is_regular_file_path(path)) return std::nullopt;
    std::lock_guard lock(icon_mutex());
    std::error_code ec;
    const fs::path target = fs::canonical(fs::path(std::string(path)), ec);
    if (ec) return std::nullopt;
    const std::vector<fs::path> folders = env_data_folders();
    const std::vector<FoundEntry> entries = all_entries(folders);
    const FoundEntry* entry = entry_for(entries, target, core::exe_stem_lower(path));
    if (entry == nullptr) return std::nullopt;
    auto icon = entry->keys.find("Icon");
    if (icon == entry->keys.end() || icon->second.empty()) return std::nullopt;
    GdkPixbuf* pixbuf = icon->second.front() == '/' ? load_file_icon(icon->second)
                                                    : load_theme_icon(icon->second, folders);
    if (pixbuf == nullptr) return std::nullopt;
    auto png = pixbuf_png(pixbuf);
    g_object_unref(pixbuf);
    return png;
}

}  // namespace orvane::platform
