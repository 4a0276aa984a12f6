// The service paths of shared focus and the one HTTP client of the state pull, the sending of
// actions and their replay: connect within 10 s, at most 5 s without data, the whole request
// within 5 s, redirects never followed. Requests carry the sign-in's bearer token.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "app/service/api.hpp"
#include "app/service/http_client.hpp"

namespace orvane::app {

class App;

inline constexpr std::string_view kFocusStatePath = "/focus/state";
inline constexpr std::string_view kFocusStatePullPath = "/focus/state?protocol=4";
inline constexpr std::string_view kFocusActionPath = "/focus/action";
inline constexpr std::string_view kFocusReadyPath = "/focus/ready";
inline constexpr std::string_view kFocusStartPath = "/focus/start";

struct FocusClient {
    HttpClient http;
    HttpLimits limits;
};

// The limits above; a client is never used without them.
HttpLimits shared_focus_limits();

// Built on first use with the trust the application was given (a test build's CA, else the
// system's); the same client for the life of that trust.
const FocusClient& shared_focus_client(App& app);

// GET and POST of JSON through the focus client, by the common reply rules of the API client.
// `cancel` set: the transfer in flight stops soon (the application is going away).
ApiResult<Json> focus_get(const FocusClient& client, std::string_view base, std::string_view path,
                          const std::string& token, const std::atomic<bool>* cancel = nullptr);
ApiResult<Json> focus_post(const FocusClient& client, std::string_view base, std::string_view path,
                           const std::string& token, const Json& body, const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::app
