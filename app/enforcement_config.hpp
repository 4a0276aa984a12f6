// The timer's hooks into enforcement. Stand-in until the enforcement configuration lands: a
// segment start reloads the allow-lists and forgets the last targets; both succeed and change
// nothing yet.
#pragma once

#include <expected>
#include <string>

namespace orvane::app {

struct AppState;

// Compiles the focus or break allow-lists (of the rule table or the profile's policy) into the
// state; the error text ends the commit.
std::expected<void, std::string> reload_enforcement(AppState& state);
// Forgets the enforcement targets of the previous segment.
void clear_enforcement_targets(AppState& state);

}  // namespace orvane::app
