// Signing in through an outside identity provider in the system browser: a loopback receiver
// on a port the system chose, the service's start of the flow, the provider's page opened, the
// wait for the browser's redirect (at most 180 s, on a waiter thread of its own, cancellable),
// the code traded for tokens, then the same profile switch as every sign-in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app {

// Set by auth_oauth_cancel, cleared by a sign-in right after the service's start reply, read
// by every waiting receiver.
std::atomic<bool>& oauth_cancel_flag();

// 32 bytes of the system's random source, base64url without padding: 43 characters.
std::expected<std::string, std::string> make_oauth_binding();
std::string base64url_unpadded(const uint8_t* bytes, size_t size);

// The body of auth_oauth_login: answers through `responder`, from a waiter thread once the
// browser was opened.
void auth_oauth_login(App& app, const Args& args, Responder responder);
void register_oauth_commands(Dispatcher& d);

}  // namespace orvane::app
