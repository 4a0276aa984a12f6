// The notices the update and diagnostics side builds; for now the one shown when the service
// ended the sign-in.
#pragma once

#include <string_view>

#include "app/event_payloads.hpp"

namespace orvane::app {

// Kind "auth", tone "warn", the revoked wording for "session_revoked", one primary button that
// opens the profile view and runs no command.
Notice signin_expired_notice(bool english, std::string_view code);

}  // namespace orvane::app
