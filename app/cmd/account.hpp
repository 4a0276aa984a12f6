// The account pages' one command: devices, backups, versions and conflicts on the service,
// with the sync rounds first where the server must hold the latest data, and the sign-in
// generation checked so no answer of an earlier account reaches the page of a later one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

// A text fit to stand as one path segment: 1 to 100 ASCII letters, digits or "-".
std::optional<std::string> api_path_id_ok(const std::optional<std::string>& text);

void register_account_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
