// The phone's screen-time import: nothing to import on this platform.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_usage_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
