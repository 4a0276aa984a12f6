// timer_profiles_action: the timer profiles listed, saved, chosen and deleted, under the account
// and revision guards.
#pragma once

#include <string>

#include "app/dispatch/dispatch.hpp"
#include "storage/store.hpp"

namespace orvane::app::cmd {

void register_timer_profile_commands(Dispatcher& d);

// The database scope: FNV-1a 64 of the file name SQLite reports (":memory:" without one), in
// lower-case hex without leading zeros.
std::string database_scope(storage::Store& store);

}  // namespace orvane::app::cmd
