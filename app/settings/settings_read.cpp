#include "app/settings/settings_read.hpp"

#include <cstdio>

#include "core/i18n.hpp"
#include "core/pomodoro_json.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

std::expected<SettingsMap, std::string> load_all_settings(storage::Store& store) {
    auto all = storage::read_all_settings(store);
    if (!all) return std::unexpected(all.error().text());
    return std::move(*all);
}

std::optional<uint32_t> parse_setting_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

uint32_t setting_u32(storage::Store& store, std::string_view key, uint32_t fallback) {
    auto v = storage::get_setting(store, key);
    if (!v || !*v) return fallback;
    return parse_setting_u32(**v).value_or(fallback);
}

std::expected<core::Durations, std::string> load_durations(storage::Store& store) {
    auto all = load_all_settings(store);
    if (!all) return std::unexpected(all.error());
    auto read = [&](std::string_view key, uint32_t fallback, uint32_t lo, uint32_t hi) {
        auto it = all->find(std::string(key));
        if (it == all->end()) return fallback;
        auto n = parse_setting_u32(it->second);
        return n && *n >= lo && *n <= hi ? *n : fallback;
    };
    core::Durations d;
    d.focus_secs = read("focus_secs", 1500, 60, 14'400);
    d.break_short_secs = read("break_short_secs", 300, 60, 14'400);
    d.break_long_secs = read("break_long_secs", 900, 60, 14'400);
    d.long_break_every = static_cast<uint8_t>(read("long_break_every", 4, 1, 12));
    return d;
}

bool autostart_break_on(storage::Store& store) {
    auto v = storage::get_setting(store, "autostart_break");
    return !(v && *v && **v == "off");
}

core::CustomSegment load_custom_segment(storage::Store& store) {
    auto v = storage::get_setting(store, "custom_segment");
    if (v && *v) {
        auto seg = core::read_custom_segment(**v);
        if (seg && !core::validate_custom_segment(*seg)) return std::move(*seg);
    }
    return core::default_custom_segment();
}

bool load_language(storage::Store& store, const platform::Locale& locale, bool follow_locale) {
    std::optional<core::Language> stored;
    if (auto v = storage::get_setting(store, "language"); v && *v) stored = core::language_from_code(**v);
    if (stored) return *stored == core::Language::English;

    bool english = false;
    if (follow_locale) {
        if (auto name = locale.ui_locale()) {
            const bool ru = name->size() >= 2 && ((*name)[0] | 0x20) == 'r' && ((*name)[1] | 0x20) == 'u';
            english = !ru;
        }
    }
    if (auto ok = storage::set_setting(store, "language", english ? "en" : "ru"); !ok)
        std::fprintf(stderr, "язык не записан: %s\n", ok.error().text().c_str());
    return english;
}

Json write_settings_map(const SettingsMap& settings) {
    Json out = Json::object();
    for (const auto& [k, v] : settings) out[k] = v;
    return out;
}

std::string_view default_api_url() { return ORVANE_API_URL; }

}  // namespace orvane::app
