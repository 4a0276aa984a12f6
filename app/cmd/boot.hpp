// The main page's boot answer: everything its first screen waits for, in one round trip.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_boot_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
