// The sync check with another device of the account and the answers to the probes such checks
// send here. A check (sync_diagnostics) lists the account's devices, has the service create a
// probe for one of them and polls until that device confirms it; a device confirms the probes
// its shared-focus state lists, one short task per probe. Both talk through the same short
// limits (connect 3 s, whole request 4 s), so a check ends within about 23 s whatever the service
// does.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/dispatch.hpp"
#include "app/dispatch/json.hpp"
#include "app/service/api.hpp"
#include "platform/clock.hpp"

namespace orvane::app {

class App;
class Auth;

// The limits of `diagnostics_client`: connect within 3 s, the whole request within 4 s.
HttpLimits diagnostics_limits();

// ---- answering probes ----

// The probe ids of a state document that are answered: of the first four texts of
// `diagnostic_probes`, the valid ids (the others still count as one of the four).
std::vector<std::string> probes_to_answer(const Json& state);

// Called by the shared-focus pull for each state document it processed, with the generation
// the pull began with: starts one answer task per listed probe not already being answered, and
// returns at once. Never fails, reports nothing.
void ack_diagnostic_probes(App& app, const Json& state, uint64_t generation);

// Waits for this app's answer tasks (each ends within 4 s); the app's teardown calls it.
void stop_probe_tasks(App& app);

// ---- the sync check ----

// The body of sync_diagnostics: "check" answers the report (members in key order) or
// {"cancelled": true}; "cancel" raises the named run's cancel mark and answers null.
BodyResult run_sync_probe(App& app, std::string_view action, const std::string& request_id,
                          const std::optional<std::string>& target, std::optional<uint64_t> generation);

// The device a check probes: the first entry of the list that is an object, not the asking
// device (`current` not true), with a `device_id` text of exactly 16 bytes equal to `target`
// when one is given.
const Json* choose_peer(const Json& devices, const std::optional<std::string>& target);

void register_diagnostics_commands(Dispatcher& d);

}  // namespace orvane::app
