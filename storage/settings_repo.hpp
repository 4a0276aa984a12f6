// The profile's key-value settings, this device's id, and the keys that never leave the device.
// Values are text; what a key means and its default belong to the module that reads it. The
// `device_id` and `updated_at` columns are stamped by the schema's triggers, never here.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/store.hpp"

namespace orvane::storage {

// The 33 device-local keys, in their fixed order: never queued for sync, sent or applied.
inline constexpr std::array<std::string_view, 33> kLocalOnlySettingKeys = {
    "device_id",        "api_url",           "sync_on",           "sync_api",           "sync_pull_cursor",
    "sync_push_cursor", "usage_cursor",      "machine_state",     "mini_on_close",      "mini_on_leave",
    "end_sound",        "overlay_dim",       "overlay_show_timer", "overlay_strictness", "overlay_text",
    "grace_secs",       "unknown_url_policy", "enforcement_off",  "starter_rules_seeded", "distracting_apps",
    "live_reminder",    "detox_state",       "detox_allowed",     "detox_quiet",        "language",
    "last_run_version", "update_target",     "update_notes",      "update_checked_at",  "db_exported_at",
    "tray_hint_shown",  "level_seen",        "xp_v2_backfill",
};

bool is_local_only_setting(std::string_view key);

// The value, or nullopt when the key has no row.
Result<std::optional<std::string>> get_setting(Store& store, std::string_view key);
// Inserts or replaces. An existing key is updated even with the same value, so it is stamped
// again (and queued for sync when it is not device-local and sync is on).
Status set_setting(Store& store, std::string_view key, std::string_view value);
// Inserts only when the key has no row, stamped '1970-01-01T00:00:00Z' so any later change wins.
Status seed_setting(Store& store, std::string_view key, std::string_view value);
// Every setting, keys in ascending byte order.
Result<std::map<std::string, std::string>> read_all_settings(Store& store);

// This device's id: 16 lower-case hex digits, made and stored on first use. A stored value counts
// as valid when it holds any character other than '0', whatever its length.
Result<std::string> ensure_device_id(Store& store);
// Whether a stored device id is kept (see ensure_device_id).
bool is_valid_device_id(std::string_view id);

}  // namespace orvane::storage
