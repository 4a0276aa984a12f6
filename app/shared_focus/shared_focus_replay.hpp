// The replay of focus requests in doubt: each pull context that the state pull publishes runs one
// pass over the 20 oldest open requests. A receipt settles a request without a POST, a request
// for a focus that is no longer the shared one is superseded, and one that never got through is
// sent again with the same request id and body. It uses the context's token, fires no wake and
// ends no session; it runs on the replay task's own thread (focus_request_loop), never on the
// dispatcher's pool.
#pragma once

#include <atomic>

#include <expected>
#include <string>

#include "app/shared_focus/shared_focus.hpp"

namespace orvane::app {

// One pass over the context; an error text when the query or a status update failed (the loop
// logs it). A change of sign-in or a newer accepted document ends it quietly.
// `cancel` set: the request in flight stops soon and no further one is sent (the program quits).
std::expected<void, std::string> replay_focus_requests(App& app, const PullContext& context,
                                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::app
