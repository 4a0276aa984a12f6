// The permission commands the shared pages ask: on the desktop every permission is held, so they
// answer "granted", explain in the phone's words and open nothing.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_permit_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
