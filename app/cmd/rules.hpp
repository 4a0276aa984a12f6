// The site and app rule commands: list, add and remove rules of the focus and break lists, and
// the icons of the programs the rules name. Every change rebuilds the enforcement configuration.
#pragma once

#include <string>
#include <string_view>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_rules_commands(Dispatcher& d);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64_encode(std::string_view bytes);

}  // namespace orvane::app::cmd
