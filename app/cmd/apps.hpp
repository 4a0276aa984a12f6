// The applications a user can mark as distracting: the programs recorded in the activity of the
// last 30 days with today's time, and the stored list of distracting ones.
#pragma once

#include <string>
#include <vector>

#include "app/dispatch/dispatch.hpp"
#include "storage/store.hpp"

namespace orvane::app::cmd {

void register_apps_commands(Dispatcher& d);

// The list under `distracting_apps`; empty when absent, not an array of strings, or unreadable.
std::vector<std::string> read_distracting_apps(storage::Store& store);

}  // namespace orvane::app::cmd
