// The settings commands: the reading side for now (settings_get_all).
#pragma once

#include "app/dispatch.hpp"

namespace orvane::app::cmd {

void register_settings_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
