// The small readers of settings that set-up and the commands share: the whole table, a number
// in the settings' decimal form, the interface language, the built-in service address.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "core/pomodoro.hpp"
#include "platform/locale.hpp"
#include "storage/store.hpp"

namespace orvane::app {

using SettingsMap = std::map<std::string, std::string>;

// Every row, or the storage error's text (untranslated).
std::expected<SettingsMap, std::string> load_all_settings(storage::Store& store);

// An optional leading "+", then decimal digits only, fitting into 32 bits unsigned; anything
// else (a lone sign, "-", an empty text, another character, an overflow) is not a number.
std::optional<uint32_t> parse_setting_u32(std::string_view text);

// The key read by parse_setting_u32, or `fallback` when it is missing, unreadable or no number.
uint32_t setting_u32(storage::Store& store, std::string_view key, uint32_t fallback);

// The global durations from `focus_secs`, `break_short_secs`, `break_long_secs` and
// `long_break_every`; a key missing, not a number, a length outside 60..14,400 s or a cycle
// outside 1..12 takes its default (1500, 300, 900, 4). Fails only when the settings cannot be read.
std::expected<core::Durations, std::string> load_durations(storage::Store& store);
// False only when `autostart_break` is exactly "off" (also true when unreadable).
bool autostart_break_on(storage::Store& store);
// The stored `custom_segment` when it reads and is valid, else the default custom segment.
core::CustomSegment load_custom_segment(storage::Store& store);

// The English flag of the interface: a stored "ru"/"en" decides; otherwise, with
// `follow_locale`, the locale's language (Russian for a name beginning "ru"), else Russian;
// the choice is stored when the stored value was missing or not a code.
bool load_language(storage::Store& store, const platform::Locale& locale, bool follow_locale);

// The settings as a JSON object, keys in byte order.
Json write_settings_map(const SettingsMap& settings);

// The built-in base address of the service's API.
std::string_view default_api_url();

}  // namespace orvane::app
