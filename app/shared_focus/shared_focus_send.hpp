// Sending a shared-focus action: a timer command (or a profile choice) made on a device that
// does not own the shared timer is written down as a focus request, posted to the service and
// settled by its reply; the owner carries it out at its next pull and the change comes back as
// its mirrored state and a receipt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"

namespace orvane::app {

class App;

// "аккаунт сменился": the sign-in changed while the action was on its way.
inline constexpr std::string_view kAccountChanged = "аккаунт сменился";

// True: sent, the caller leaves its timer alone. False: not shared, the caller runs the command
// itself. An error text: the command fails with it.
std::expected<bool, std::string> send_focus_action(App& app, std::optional<uint64_t> expected_generation,
                                                   std::string_view action, bool even_when_owner);
// The same operation for a profile choice ("profile:" and the profile's compact JSON).
std::expected<bool, std::string> send_profile_action(App& app, std::optional<uint64_t> expected_generation,
                                                     std::string_view action, bool even_when_owner);

// {focus_id, request_id, action}; a "profile:" action goes as "profile" with the JSON after the
// colon as `profile`. Fails with the JSON reader's text when that JSON cannot be read.
std::expected<Json, std::string> shared_action_body(std::string_view focus_id, std::string_view request_id,
                                                    std::string_view action);

// The status a reply gives: its `status` text, else "pending".
std::string reply_status(const Json& reply);

}  // namespace orvane::app
