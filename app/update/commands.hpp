// The update commands: status, a check now, waking the worker, starting an installation, and
// the phone build's downloads folder (nothing here).
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_update_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
