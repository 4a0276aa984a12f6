// The desktop side of a sign-in: the account's own profile database made the open one (created,
// and optionally started from the guest data, the first time), the sign-in stored, sync turned
// on. Also the data folder, the device name sent at sign-in and the AuthStatus answer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.hpp"
#include "app/json.hpp"
#include "app/state.hpp"
#include "storage/store.hpp"

namespace orvane::app {

class App;

struct AuthStatus {
    bool signed_in = false;
    std::optional<std::string> email;
    std::string api_url;
    std::optional<std::vector<std::string>> providers;  // absent: not asked
};

Json auth_status_value(const AuthStatus& status);

std::expected<std::filesystem::path, std::string> data_dir(App& app, bool english);

// COMPUTERNAME, then HOSTNAME (each when set and valid UTF-8, empty included), then the kernel's
// host name, then "эта машина".
std::string machine_name(bool english);

std::expected<AuthStatus, std::string> switch_profile_on_sign_in(App& app, bool english, const std::string& base,
                                                                 TokenPair tokens, bool import_guest);

// The database side of a switch of profiles, as the sign-in needs it.
namespace account_db {

// data folder / "profiles" / <fnv1a64 of the address without trailing "/", hex>-<user id>.db
std::filesystem::path profile_db_path(const std::filesystem::path& data_dir, std::string_view base, int64_t user_id);
// The 25 carried device-local keys present in `from`, then "api_url" = base.
std::expected<void, std::string> copy_carried_settings(storage::Store& from, storage::Store& to, std::string_view base);
// The state rebuilt on the new store (the old one closed); the day zone and sync status reset.
std::expected<void, std::string> reload_state_after_switch(App& app, AppState& state, storage::Store store);
// The file SQLite reports for the connection's main database; none for a memory database.
std::optional<std::filesystem::path> open_db_file(storage::Store& store);

}  // namespace account_db

}  // namespace orvane::app
