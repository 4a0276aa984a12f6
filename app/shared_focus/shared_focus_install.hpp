// Installing the owner's timer, under the pull's hold of the AppState lock with
// `applying_remote` set: following (the shared copy of the owner's Machine in place of the local
// one, or the mirrored timer stopped when the owner shares nothing), and the owner's restore of
// its own Machine after a restart when its open segment was not recorded yet.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"

namespace orvane::app {

class App;

using InstallResult = std::expected<void, std::string>;

// Following: `payload` is the state's payload or null; `keep` says this device is or was the owner.
InstallResult read_owner_machine(App& app, AppState& state, const Json& payload, bool keep);
// The owner restore: nothing without a payload or with an unreadable `owner_machine`; a segment
// already recorded only marks the present state for publication.
InstallResult restore_owner_machine(App& app, AppState& state, const Json& document, std::string_view device_id);

}  // namespace orvane::app
