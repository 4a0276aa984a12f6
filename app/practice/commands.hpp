// The breathing commands: the moment's state, start, give-up, dismissing the result, the journal.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_meditation_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
