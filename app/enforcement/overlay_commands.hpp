// overlay_dismiss: the overlay's "Вернуться к работе" and the main window's way to close it.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {
void register_overlay_commands(Dispatcher& d);
}
