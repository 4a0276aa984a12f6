// The profile databases: one file per profile in the data folder (`guest.db` while nobody is
// signed in, `profiles/<hash>-<user id>.db` per account and service), the choice of the file at
// start-up (adopting the older single file `orvane.db` once), the copy of a whole database, the
// device settings that follow the user into another file, and the switches between files, which
// rebuild the application state in place under its lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ground/state.hpp"
#include "storage/store.hpp"

namespace orvane::app {

class App;

using ProfileDbStatus = std::expected<void, std::string>;

inline constexpr std::string_view kGuestDbName = "guest.db";
inline constexpr std::string_view kLegacyDbName = "orvane.db";
inline constexpr std::string_view kProfilesDirName = "profiles";

// The 25 device-local keys that follow the user from one profile database to the next, in the
// order of the device-local list; the other eight stay with their file.
const std::vector<std::string_view>& carried_setting_keys();

// An account as the stored sign-in names it: the service address and the user id.
struct AccountProfile {
    std::string api_url;
    int64_t user_id = 0;
};

// Guest: data folder / guest.db. Account: data folder / profiles / the FNV-1a 64 of the address
// without its trailing "/" in lower-case hex, "-", the user id, ".db". Touches no file.
std::filesystem::path profile_db_path(const std::filesystem::path& data_dir, const std::optional<AccountProfile>& account);

// The file SQLite reports for the connection's main database; none for a memory database.
std::optional<std::filesystem::path> open_db_file(storage::Store& store);

// A complete, compacted copy of the connection's database into `target`, whose folders are made
// first. The target is bound, never spliced; one that is not valid UTF-8 is refused, and so is
// one that exists and is not empty ("output file already exists", as SQLite says). The copy is
// written under a temporary name, synced and then renamed, so the target is whole or absent.
ProfileDbStatus vacuum_into(storage::Store& from, const std::filesystem::path& target);

// The carried keys present in `from` written into `to`, then `api_url` = `api_url`. Not atomic:
// keys written before a failure stay written.
ProfileDbStatus copy_carried_settings(storage::Store& from, storage::Store& to, std::string_view api_url);

// Set-up's choice of the profile database: the legacy file opened (and migrated) while it
// exists, copied into the chosen profile only when neither `guest.db` nor `profiles` exists yet;
// the chosen file opened; its `api_url` written when it changes; for a signed-in start a missing
// `guest.db` prepared with the carried settings. `default_api_url` is the built-in address.
std::expected<storage::Store, std::string> open_profile_at_start(const std::filesystem::path& data_dir,
                                                                 const std::optional<AccountProfile>& signed_in,
                                                                 std::string_view default_api_url);

// Makes `guest.db` the open profile: the carried settings copied into it, the running timer
// stopped and recorded in the file being left, then the state rebuilt. The caller holds the lock.
ProfileDbStatus switch_to_guest(App& app, AppState& state, const std::filesystem::path& data_dir,
                                std::string_view api_url);

// The database side of a sign-in, before the sign-in is stored: none when the account's file is
// already the open one (nothing switches); else the timer stopped and recorded and the activity
// flushed into the open file, the account's file made (a copy of `guest.db` with `import_guest`
// when it is new), opened, given the carried settings when new and its `api_url`. The caller then
// stores the sign-in and hands the store to reload_state_after_switch; on failure the open
// profile is unchanged.
std::expected<std::optional<storage::Store>, std::string> prepare_account_profile(
    App& app, AppState& state, const std::filesystem::path& data_dir, const AccountProfile& account, bool import_guest);

// Closes the open profile and rebuilds the state on `next`: the open activity interval stored in
// the old file first; language, timer and enforcement from the new one; the update's values kept;
// everything else as at set-up. A failure before the state is refilled leaves it untouched.
ProfileDbStatus reload_state_after_switch(App& app, AppState& state, storage::Store next);

// The rows of tasks, notes, habits and segments in `guest.db` (made when missing), on a
// connection of its own.
std::expected<int64_t, std::string> guest_row_total(const std::filesystem::path& data_dir);

}  // namespace orvane::app
