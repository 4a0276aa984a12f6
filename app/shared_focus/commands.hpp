// The shared-focus commands: `shared_action_status` (the latest focus request, also sent as
// `shared:action`) and `timer_conflict` (the other device's payload while a conflict is open).
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_shared_focus_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
