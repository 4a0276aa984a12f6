// The sync status command: the process-wide status with the queue, the local counts and the
// rejections counted afresh from the open database.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_sync_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
