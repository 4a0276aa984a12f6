#include "platform/desktop_entry.hpp"

#include <fstream>
#include <sstream>

#include "platform/file_write.hpp"

namespace orvane::platform {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string escape_value(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == ' ' && i == 0) out += "\\s";
        else out += c;
    }
    return out;
}

std::string unescape_value(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (const char c = v[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += '\\'; out += c; break;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string exec_line(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& arg : argv) {
        if (!out.empty()) out += ' ';
        std::string body;
        for (char c : arg) {
            if (c == '%') body += "%%";
            else body += c;
        }
        if (!arg.empty() && body.find_first_of(kReserved) == std::string::npos) {
            out += body;
            continue;
        }
        out += '"';
        for (char c : body) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string format_desktop_entry(const DesktopEntry& e) {
    std::string out = std::string(kGroup) + "\n";
    auto put = [&out](std::string_view key, std::string_view value) {
        if (value.empty()) return;
        out += key;
        out += '=';
        out += escape_value(value);
        out += '\n';
    };
    put("Type", e.type);
    put("Name", e.name);
    put("Exec", exec_line(e.exec));
    put("Path", e.path);
    put("Icon", e.icon);
    for (const auto& [key, value] : e.extra) put(key, value);
    return out;
}

std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file, const DesktopEntry& entry) {
    if (auto written = write_file_atomically(file, format_desktop_entry(entry)); !written)
        return std::unexpected(written.error().message());
    return {};
}

DesktopKeys parse_desktop_entry(std::string_view text) {
    DesktopKeys keys;
    bool in_group = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_blanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_group = line == kGroup;
            continue;
        }
        if (!in_group) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(line.substr(0, eq));
        if (key.empty()) continue;
        // The first occurrence of a key counts, as readers of the format do.
        keys.emplace(std::string(key), unescape_value(trim_blanks(line.substr(eq + 1))));
    }
    return keys;
}

std::optional<DesktopKeys> read_desktop_entry(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parse_desktop_entry(text.str());
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
    std::vector<std::string> args;
    std::string cur;
    bool have = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (have) args.push_back(std::move(cur));
            cur.clear();
            have = false;
        } else if (c == '"') {
            have = true;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == '"') break;
                if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
                cur += exec[i];
            }
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            cur += '%';
            have = true;
            ++i;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) args.push_back(std::move(cur));
    return args;
}

}  // namespace orvane::platform
