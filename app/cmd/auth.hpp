// The e-mail sign-in commands: the sign-in state with the service's providers, registration by
// an e-mailed code and its confirmation, sign-in by password, and the password reset by code.
// Passwords and codes go once into their request's body and nowhere else.
#pragma once

#include "app/dispatch.hpp"

namespace orvane::app::cmd {

void register_auth_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
