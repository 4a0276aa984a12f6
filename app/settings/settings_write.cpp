#include "app/settings/settings_write.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/settings/settings_read.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro.hpp"
#include "core/pomodoro_json.hpp"
#include "core/rules.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

enum class Kind { number, choice, text, address };

struct SettingRule {
    std::string_view key;
    Kind kind;
    uint32_t min = 0, max = 0;                // number bounds; the length limit of text and address
    std::vector<std::string_view> allowed;    // choice
    std::string_view label;                   // Russian label, empty: the key itself
};

const std::vector<std::string_view> kOnOff = {"on", "off"};
const std::vector<std::string_view> kColours = {"#b8552e", "#b8862e", "#7f8f3a", "#5f8f6a",
                                                "#3f8a8c", "#4a6fa5", "#8a5a9a", "#6e6a66"};

const std::vector<SettingRule>& rules() {
    static const std::vector<SettingRule> table = {
        {"daily_goal", Kind::number, 1, 24, {}, "дневная цель"},
        {"list_color_day", Kind::choice, 0, 0, kColours, {}},
        {"list_color_default", Kind::choice, 0, 0, kColours, {}},
        {"autostart_break", Kind::choice, 0, 0, kOnOff, {}},
        {"end_sound", Kind::choice, 0, 0, kOnOff, {}},
        {"live_reminder", Kind::choice, 0, 0, kOnOff, {}},
        {"detox_quiet", Kind::choice, 0, 0, kOnOff, {}},
        {"mini_on_close", Kind::choice, 0, 0, kOnOff, {}},
        {"mini_on_leave", Kind::choice, 0, 0, kOnOff, {}},
        {"start_mobile_focus", Kind::choice, 0, 0, kOnOff, {}},
        {"overlay_dim", Kind::number, 40, 100, {}, "затемнение экрана"},
        {"overlay_show_timer", Kind::choice, 0, 0, kOnOff, {}},
        {"overlay_strictness", Kind::choice, 0, 0, {"soft", "normal", "hard"}, "строгость оверлея"},
        {"overlay_text", Kind::text, 0, 120, {}, "надпись на оверлее"},
        {"api_url", Kind::address, 0, 200, {}, "адрес сервера"},
        {"level_seen", Kind::number, 0, 999, {}, {}},
        {"work_from_min", Kind::number, 0, 1440, {}, "начало рабочего дня"},
        {"work_to_min", Kind::number, 0, 1440, {}, "конец рабочего дня"},
        {"meditation_offer", Kind::choice, 0, 0, kOnOff, {}},
        {"meditation_sound", Kind::choice, 0, 0, kOnOff, {}},
        {"meditation_voice", Kind::choice, 0, 0, kOnOff, {}},
        {"meditation_favorite", Kind::choice, 0, 0, {"auto", "box", "coherent", "sigh", "478", "body_scan"},
         "практика по умолчанию"},
        {"language", Kind::choice, 0, 0, {"ru", "en"}, "язык"},
    };
    return table;
}

std::string fill(bool english, std::string_view tmpl, std::initializer_list<core::PlaceholderPair> pairs) {
    return core::fill_placeholders(message_in(english, tmpl), pairs);
}

std::string storage_text(bool english, const storage::StorageError& e) { return translate_message(english, e.text()); }

// The first `limit` scalar values.
std::string first_scalars(std::string_view s, size_t limit) {
    size_t pos = 0;
    for (size_t n = 0; n < limit && pos < s.size(); ++n) core::decode_utf8(s, pos);
    return std::string(s.substr(0, pos));
}

// Plain http only for a loopback host: the address carries the sign-in's tokens.
bool loopback_host(std::string_view rest) {
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1) == "[::1]";
    host = host.substr(0, host.find(':'));
    std::string lower;
    for (char c : host) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "localhost") return true;
    // 127.0.0.0/8 in dotted decimal.
    if (!lower.starts_with("127.")) return false;
    int dots = 0;
    for (char c : lower) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3 && lower.back() != '.';
}

}  // namespace

bool api_url_allowed(std::string_view url) {
    if (url.starts_with("https://")) return true;
    return url.starts_with("http://") && loopback_host(url.substr(7));
}

namespace {

SettingStatus store_value(bool english, storage::Store& store, std::string_view key, std::string_view value) {
    if (auto ok = storage::set_setting(store, key, value); !ok) return std::unexpected(storage_text(english, ok.error()));
    return {};
}

SettingStatus store_custom_segment(bool english, storage::Store& store, std::string_view value) {
    auto seg = core::read_custom_segment(value);
    if (!seg) return std::unexpected(message_in(english, "неверные настройки своего отрезка"));
    seg->name = std::string(core::trim_white_space(seg->name));
    if (auto bad = core::validate_custom_segment(*seg)) return std::unexpected(translate_message(english, *bad));
    for (std::string& site : seg->blocked_sites) {
        auto host = core::normalize_site_host(site);
        if (!host) return std::unexpected(message_in(english, "неверный адрес сайта"));
        site = std::move(*host);
    }
    for (auto* list : {&seg->blocked_sites, &seg->blocked_apps}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::string text;
    core::write_custom_segment(text, *seg);
    return store_value(english, store, "custom_segment", text);
}

}  // namespace

SettingStatus validate_and_store_setting(bool english, storage::Store& store, std::string_view key,
                                         std::string_view value) {
    if (key == "custom_segment") return store_custom_segment(english, store, value);
    const auto& table = rules();
    auto rule = std::find_if(table.begin(), table.end(), [&](const SettingRule& r) { return r.key == key; });
    if (rule == table.end()) return std::unexpected(fill(english, "неизвестная настройка: {key}", {{"key", key}}));
    const std::string label = rule->label.empty() ? std::string(key) : message_in(english, rule->label);
    const std::string_view v = core::trim_white_space(value);
    std::string stored;
    switch (rule->kind) {
        case Kind::number: {
            auto n = parse_setting_u32(v);
            if (!n) return std::unexpected(fill(english, "{key}: нужно целое число", {{"key", label}}));
            if (*n < rule->min || *n > rule->max) {
                const std::string lo = std::to_string(rule->min), hi = std::to_string(rule->max);
                return std::unexpected(
                    fill(english, "{key}: допустимо от {min} до {max}", {{"key", label}, {"min", lo}, {"max", hi}}));
            }
            stored = std::to_string(*n);
            break;
        }
        case Kind::choice: {
            if (std::find(rule->allowed.begin(), rule->allowed.end(), v) == rule->allowed.end()) {
                std::string allowed;
                for (auto a : rule->allowed) allowed += (allowed.empty() ? "" : ", ") + std::string(a);
                return std::unexpected(fill(english, "{key}: допустимо {allowed}", {{"key", label}, {"allowed", allowed}}));
            }
            stored = std::string(v);
            break;
        }
        case Kind::text: stored = first_scalars(v, rule->max); break;
        case Kind::address: {
            if (core::scalar_count(v) > rule->max) {
                const std::string max = std::to_string(rule->max);
                return std::unexpected(
                    fill(english, "{key}: адрес не длиннее {max} символов", {{"key", label}, {"max", max}}));
            }
            const bool https = v.starts_with("https://");
            if (!https && !v.starts_with("http://"))
                return std::unexpected(
                    fill(english, "{key}: адрес должен начинаться с http:// или https://", {{"key", label}}));
            if (!https && !loopback_host(v.substr(7)))
                return std::unexpected(fill(english, "{key}: адрес должен начинаться с https://", {{"key", label}}));
            std::string_view trimmed = v;
            while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
            stored = std::string(trimmed);
            break;
        }
    }
    if (key == "work_from_min" || key == "work_to_min") {
        auto all = load_all_settings(store);
        if (!all) return std::unexpected(translate_message(english, all.error()));
        auto stored_number = [&](std::string_view k, uint32_t fallback) {
            auto it = all->find(std::string(k));
            if (it == all->end()) return fallback;
            return parse_setting_u32(it->second).value_or(fallback);
        };
        const uint32_t n = static_cast<uint32_t>(std::stoul(stored));
        const uint32_t from = key == "work_from_min" ? n : stored_number("work_from_min", 0);
        const uint32_t to = key == "work_to_min" ? n : stored_number("work_to_min", 1440);
        if (from >= to) return std::unexpected(message_in(english, "рабочее окно: начало должно быть раньше конца"));
    }
    return store_value(english, store, key, stored);
}

SettingStatus validate_durations(bool english, storage::Store& store, const core::Durations& d) {
    const core::DurationsCheck check = core::check_profile_durations(d);
    if (check.result == core::DurationsCheck::Result::OutOfRange) {
        static constexpr std::string_view kNames[] = {"фокус", "короткий перерыв", "длинный перерыв"};
        const std::string name = message_in(english, kNames[std::min<int>(check.field, 2)]);
        const std::string lo = std::to_string(check.min_minutes), hi = std::to_string(check.max_minutes);
        return std::unexpected(
            fill(english, "{name}: допустимо от {min} до {max} минут", {{"name", name}, {"min", lo}, {"max", hi}}));
    }
    if (check.result == core::DurationsCheck::Result::NoLongBreak)
        return std::unexpected(message_in(english, "число отрезков до длинного перерыва должно быть больше нуля"));
    // All four keys or none: a later failure must not leave a mixed plan.
    auto sp = storage::Savepoint::begin(store, "durations");
    if (!sp) return std::unexpected(storage_text(english, sp.error()));
    const std::pair<std::string_view, uint32_t> writes[] = {{"focus_secs", d.focus_secs},
                                                            {"break_short_secs", d.break_short_secs},
                                                            {"break_long_secs", d.break_long_secs},
                                                            {"long_break_every", d.long_break_every}};
    for (const auto& [key, n] : writes)
        if (auto ok = store_value(english, store, key, std::to_string(n)); !ok) return ok;
    if (auto ok = sp->release(); !ok) return std::unexpected(storage_text(english, ok.error()));
    return {};
}

SettingStatus check_grace_secs(bool english, uint32_t secs) {
    if (secs > 30) return std::unexpected(fill(english, "грейс-период не может быть больше {max} секунд", {{"max", "30"}}));
    return {};
}

SettingStatus set_start_with_windows(bool english, const platform::AutostartEntry& entry, bool enable) {
    auto r = enable ? entry.enable() : entry.disable();
    if (r) return {};
    std::string_view msg;
    switch (r.error().step) {
        case platform::AutostartStep::open: msg = "не удалось открыть запись автозапуска"; break;
        case platform::AutostartStep::exe: msg = "не удалось определить путь к программе"; break;
        case platform::AutostartStep::write: msg = "не удалось включить автозапуск"; break;
        case platform::AutostartStep::remove: msg = "не удалось выключить автозапуск"; break;
    }
    return std::unexpected(message_in(english, msg) + ": " + r.error().text);
}

void migrate_start_with_windows(const platform::AutostartEntry& entry) {
    for (std::string_view old : platform::kOldAutostartFiles) {
        if (!entry.old_exists(old)) continue;
        entry.remove_old(old);
        if (entry.exists()) continue;
        if (auto ok = set_start_with_windows(false, entry, true); !ok)
            std::fprintf(stderr, "не удалось перенести автозапуск: %s\n", ok.error().c_str());
    }
}

void set_setting_noted(storage::Store& store, std::string_view key, std::string_view value) {
    if (auto ok = storage::set_setting(store, key, value); !ok)
        std::fprintf(stderr, "зарубка %.*s не записана: %s\n", static_cast<int>(key.size()), key.data(),
                     ok.error().text().c_str());
}

}  // namespace orvane::app
