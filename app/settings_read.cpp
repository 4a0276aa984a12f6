#include "app/settings_read.hpp"

#include <cstdio>

#include "core/i18n.hpp"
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
