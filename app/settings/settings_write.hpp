// The writing side of the settings: one key tested and stored in its normal form, the durations,
// the grace period, and the autostart entry. Refusal texts are in the interface language.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/pomodoro.hpp"
#include "platform/autostart.hpp"
#include "storage/store.hpp"

namespace orvane::app {

using SettingStatus = std::expected<void, std::string>;

// An https address, or plain http to a loopback host (the address carries the sign-in's tokens).
bool api_url_allowed(std::string_view url);

// The test and store of one key of the settable table, or `custom_segment`.
SettingStatus validate_and_store_setting(bool english, storage::Store& store, std::string_view key,
                                         std::string_view value);
// Tests the durations and stores the four keys in one savepoint (a failure writes none).
SettingStatus validate_durations(bool english, storage::Store& store, const core::Durations& durations);
// More than 30 s is refused.
SettingStatus check_grace_secs(bool english, uint32_t secs);
// Writes or removes the autostart entry; the failure is the step's message, ": " and strerror's.
SettingStatus set_start_with_windows(bool english, const platform::AutostartEntry& entry, bool enable);
// Start-up: entries of older names removed, the current one written when it is missing.
void migrate_start_with_windows(const platform::AutostartEntry& entry);

// A mark not worth failing its operation for: a failed write only goes to stderr, as
// "зарубка <key> не записана: <error>".
void set_setting_noted(storage::Store& store, std::string_view key, std::string_view value);

}  // namespace orvane::app
