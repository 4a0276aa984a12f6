// The bet command that still answers: new bets are refused.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_bet_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
