// The notices the update and diagnostics side builds: at each start, the "updated" notice and
// the database-copy reminder; the export mark the reminder reads; the notice shown when the
// service ended the sign-in.
#pragma once

#include <string_view>

#include "app/events/event_payloads.hpp"
#include "core/date.hpp"
#include "core/time.hpp"

namespace orvane::storage {
class Store;
}

namespace orvane::app {

struct AppState;

// Once per start, under the state lock: rewrites `last_run_version`, then appends to the pending
// notices the update notice (any change of the version text, a downgrade too) and the copy
// reminder (last export 30 or more day-zone days before `today`), in that order. Never fails;
// settings that cannot be read count as absent.
void launch_notices(AppState& state, std::string_view version, core::Date today);

// `db_exported_at` = now in whole seconds with "Z"; a failed write only goes to stderr.
void mark_db_exported(storage::Store& store, core::UtcTime now);

// Kind "auth", tone "warn", the revoked wording for "session_revoked", one primary button that
// opens the profile view and runs no command.
// The window in front cannot be read until the user runs `command` (the GNOME Shell extension,
// not enabled yet): said once a start, in the bell and as a card.
Notice desktop_setup_notice(bool english, std::string_view command);
Notice signin_expired_notice(bool english, std::string_view code);

}  // namespace orvane::app
