// feedback_send: the user's message, reply address and screenshots to the service, with the
// bearer token when a sign-in is held and without it otherwise. The page applies the limits.
#pragma once

#include <string>

#include "app/dispatch/dispatch.hpp"
#include "app/service/api.hpp"

namespace orvane::app {

// "<version> · linux <processor>": what the service is told about the sender's program.
std::string feedback_app_text();

// Connect within 10 s, at most 60 s without data, the whole request within 180 s: screenshots
// are large and uplinks slow.
HttpLimits feedback_limits();

// A built request sent, its 2xx reply read as {"id": signed 64-bit integer}; a reply without a
// readable id is "bad_response".
ApiResult<int64_t> read_saved_reply(const HttpClient& client, std::string_view base, const ApiCall& call);

}  // namespace orvane::app

namespace orvane::app::cmd {

void register_feedback_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
