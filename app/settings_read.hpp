// The small readers of settings that set-up and the commands share: the whole table, a number
// in the settings' decimal form, the interface language, the built-in service address.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/json.hpp"
#include "platform/locale.hpp"
#include "storage/store.hpp"

namespace orvane::app {

using SettingsMap = std::map<std::string, std::string>;

// Every row, or the storage error's text (untranslated).
std::expected<SettingsMap, std::string> load_all_settings(storage::Store& store);

// An optional leading "+", then decimal digits only, fitting into 32 bits unsigned; anything
// else (a lone sign, "-", an empty text, another character, an overflow) is not a number.
std::optional<uint32_t> parse_setting_u32(std::string_view text);

// The English flag of the interface: a stored "ru"/"en" decides; otherwise, with
// `follow_locale`, the locale's language (Russian for a name beginning "ru"), else Russian;
// the choice is stored when the stored value was missing or not a code.
bool load_language(storage::Store& store, const platform::Locale& locale, bool follow_locale);

// The settings as a JSON object, keys in byte order.
Json write_settings_map(const SettingsMap& settings);

// The built-in base address of the service's API.
std::string_view default_api_url();

}  // namespace orvane::app
