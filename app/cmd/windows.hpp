// Commands of the windows area that are not the mini window's.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_window_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
