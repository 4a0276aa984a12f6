// The e-mail sign-in commands: the sign-in state with the service's providers, registration by
// an e-mailed code and its confirmation, sign-in by password, and the password reset by code.
// Passwords and codes go once into their request's body and nowhere else.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_auth_commands(Dispatcher& d);

// The body of `auth_status` (`fresh` asks the service for its providers); the page's boot
// answer carries the cached form.
BodyResult auth_status(App& app, const Args& args);

}  // namespace orvane::app::cmd
