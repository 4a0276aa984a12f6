// The timer's commands: starting, switching, the unplanned segment, the snapshot, the reward
// preview, corrections and history of unplanned groups, the actions of the running session, and
// the day zone the page cuts its days with.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_timer_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
