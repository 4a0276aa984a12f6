// The scripted foreground of the headless and serve hosts and of the tests.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foreground.hpp"

namespace orvane::platform {

std::optional<FakeForegroundLine> read_fake_foreground_line(std::string_view line, std::string* error) {
    using nlohmann::json;
    json v = json::parse(line, nullptr, false);
    if (v.is_discarded() || !v.is_object()) {
        *error = "not a JSON object";
        return std::nullopt;
    }
    FakeForegroundLine out;
    auto text_or_null = [&](const char* key, std::optional<std::string>& into) {
        auto it = v.find(key);
        if (it == v.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    std::optional<std::string> exe, cls, type;
    if (!text_or_null("exe", exe) || !text_or_null("class", cls) || !text_or_null("type", type) ||
        !text_or_null("address", out.address)) {
        *error = "exe, class, type and address are text or null";
        return std::nullopt;
    }
    if (auto it = v.find("idle"); it != v.end() && !it->is_null()) {
        if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) {
            *error = "idle is a whole number of seconds";
            return std::nullopt;
        }
        out.idle = it->get<uint32_t>();
    }
    bool fullscreen = false;
    if (auto it = v.find("fullscreen"); it != v.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            *error = "fullscreen is true or false";
            return std::nullopt;
        }
        fullscreen = it->get<bool>();
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        static const char* const known[] = {"exe", "class", "type", "address", "idle", "fullscreen"};
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) {
            *error = "unknown member " + it.key();
            return std::nullopt;
        }
    }
    if (exe) {
        ForegroundWindow w;
        w.exe_path = *exe;
        w.exe_stem = stem_of(*exe);
        w.window_class = cls.value_or("");
        w.type = type.value_or("normal");
        w.fullscreen = fullscreen;
        out.window = std::move(w);
    }
    return out;
}

std::optional<ForegroundWindow> FakeForeground::foreground_window() {
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    bool fresh = false;
    if (in) {
        in.seekg(static_cast<std::streamoff>(offset_));
        if (std::getline(in, line)) {
            offset_ = static_cast<size_t>(in.tellg() == std::streampos(-1) ? offset_ + line.size() + 1
                                                                             : static_cast<size_t>(in.tellg()));
            if (!line.empty()) {
                last_line_ = line;
                fresh = true;
            }
        }
    }
    idle_ = 0;
    address_.reset();
    if (last_line_.empty()) return std::nullopt;
    std::string error;
    auto read = read_fake_foreground_line(last_line_, &error);
    if (!read) {
        if (fresh) std::cerr << "ORVANE_FAKE_FOREGROUND: bad line (" << error << "): " << last_line_ << '\n';
        return std::nullopt;
    }
    idle_ = read->idle;
    address_ = read->address;
    return read->window;
}

std::unique_ptr<Foreground> fake_foreground_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_FOREGROUND");
    return std::make_unique<FakeForeground>(v == nullptr ? std::string() : std::string(v));
}

}  // namespace orvane::platform
