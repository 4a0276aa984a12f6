// From a Wayland app id to the program it stands for, through the desktop entries. The app id
// comes from another program, so it names a file only when it is a plain entry name.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/paths.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxAppId = 255;
constexpr size_t kMaxEntryBytes = 64 * 1024;
constexpr size_t kMaxCached = 256;

// The words of an Exec value: spaces separate, double quotes group, a backslash escapes inside them.
std::vector<std::string> exec_words(std::string_view exec) {
    std::vector<std::string> out;
    std::string word;
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) word += exec[++i];
            else if (c == '"') quoted = false;
            else word += c;
        } else if (c == '"') {
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) out.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(std::move(word));
    return out;
}

std::optional<std::string> on_path(const std::string& name, std::string_view path_env) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) return name;
    size_t start = 0;
    while (start <= path_env.size()) {
        const size_t end = std::min(path_env.find(':', start), path_env.size());
        const std::string_view dir = path_env.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = std::string(dir) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return name;
}

// The [Desktop Entry] group's keys this reader needs.
struct Entry {
    std::string exec;
    std::string wm_class;
    bool hidden = false;
};

std::optional<Entry> read_entry(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxEntryBytes) return std::nullopt;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Entry e;
    bool in_group = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group) continue;
        if (line.starts_with("Exec=")) e.exec = line.substr(5);
        else if (line.starts_with("StartupWMClass=")) e.wm_class = line.substr(15);
        else if (line == "Hidden=true") e.hidden = true;
    }
    if (e.hidden) return std::nullopt;
    return e;
}

std::vector<fs::path> data_dirs_from_env() {
    std::vector<fs::path> out = env_data_folders();
    // Flatpak's exports, where the session did not list them.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        out.push_back(fs::path(home) / ".local/share/flatpak/exports/share");
    out.emplace_back("/var/lib/flatpak/exports/share");
    return out;
}

}  // namespace

uint32_t pid_or_none(uint64_t pid) { return pid >= 1 && pid <= 0x7fffffffu ? static_cast<uint32_t>(pid) : 0; }

bool plain_app_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxAppId || id.front() == '.') return false;
    for (char c : id)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<std::string> program_of_exec(std::string_view exec, std::string_view path_env) {
    std::vector<std::string> words = exec_words(exec);
    size_t i = 0;
    auto stem = [](const std::string& w) { return w.substr(w.find_last_of('/') + 1); };
    if (i < words.size() && stem(words[i]) == "env") {
        ++i;
        while (i < words.size() && (words[i].starts_with('-') || words[i].find('=') != std::string::npos)) ++i;
    }
    if (i >= words.size()) return std::nullopt;
    if (stem(words[i]) == "flatpak" && i + 1 < words.size() && words[i + 1] == "run") {
        std::optional<std::string> app;
        for (size_t j = i + 2; j < words.size(); ++j) {
            if (words[j].starts_with("--command=")) return words[j].substr(10);
            if (!words[j].starts_with('-')) {
                app = words[j];
                break;
            }
        }
        return app;
    }
    if (words[i].starts_with('%')) return std::nullopt;
    return on_path(words[i], path_env);
}

std::optional<std::string> program_of_app_id(std::string_view app_id, const std::vector<fs::path>& data_dirs,
                                             std::string_view path_env) {
    if (!plain_app_id(app_id)) return std::nullopt;
    const std::string id(app_id);
    std::string file = id;
    if (!file.ends_with(".desktop")) file += ".desktop";
    for (const fs::path& dir : data_dirs)
        if (auto e = read_entry(dir / "applications" / file); e && !e->exec.empty()) return program_of_exec(e->exec, path_env);
    // An app id that is not its entry's name: the entry that claims it as its window class.
    for (const fs::path& dir : data_dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir / "applications", ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            auto e = read_entry(it->path());
            if (e && !e->exec.empty() && e->wm_class == id) return program_of_exec(e->exec, path_env);
        }
    }
    return std::nullopt;
}

std::optional<std::string> program_of_app_id(std::string_view app_id) {
    // Asked once a second for the same window: the answers are kept, a bounded few.
    static std::mutex mu;
    static std::map<std::string, std::optional<std::string>, std::less<>> cache;
    {
        std::lock_guard lock(mu);
        if (auto it = cache.find(app_id); it != cache.end()) return it->second;
    }
    const char* path = std::getenv("PATH");
    auto found = program_of_app_id(app_id, data_dirs_from_env(), path != nullptr ? path : "/usr/bin:/bin");
    std::lock_guard lock(mu);
    if (cache.size() >= kMaxCached) cache.clear();
    cache.emplace(std::string(app_id), found);
    return found;
}

}  // namespace orvane::platform
