// The game's commands: its state, looks and title, the shop, token spending and the retired
// purchases.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_game_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
