// The desktop side of a sign-in: the account's own profile database made the open one (created,
// and optionally started from the guest data, the first time), the sign-in stored, sync turned
// on. Also the device name sent at sign-in and the AuthStatus answer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "app/service/api.hpp"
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


// COMPUTERNAME, then HOSTNAME (each when set and valid UTF-8, empty included), then the kernel's
// host name, then "эта машина".
std::string machine_name(bool english);

std::expected<AuthStatus, std::string> switch_profile_on_sign_in(App& app, bool english, const std::string& base,
                                                                 TokenPair tokens, bool import_guest);

}  // namespace orvane::app
