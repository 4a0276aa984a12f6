// The notification centre's commands (list, unread count, mark read, clear one, clear all) and the
// reminders' snooze and dismiss. Every change that touched a row announces
// "notifications:changed" once the lock is released.
#pragma once

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_notification_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
