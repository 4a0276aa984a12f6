// The service's API: the base address, the requests of the account and sync traffic (JSON in,
// JSON out, with or without a bearer token), the one reader of replies and ApiError, the one
// error value of every server call, with the texts the user sees for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/service/http_client.hpp"

namespace orvane::app {

class App;

struct ApiError {
    std::string code;
    std::string message;  // Russian; the server's own text for its codes
};

struct UserView {
    int64_t id = 0;
    std::string email;
};

// Tokens are secrets: this record is never logged, shown or written out as a whole.
struct TokenPair {
    std::string access_token;
    int64_t expires_in = 0;
    std::string refresh_token;
    UserView user;
};

struct CodeSent {
    std::string email;
    int64_t expires_in = 0;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// The one client of the account and sync traffic: connect within 10 s, the whole request
// within 30 s, at most 30 s without data; redirects never followed.
HttpLimits api_limits();

// The request URL: every trailing "/" cut from the base, then the path unchanged.
std::string request_url(std::string_view base, std::string_view path);

// Whether the address may carry requests: https, or plain http to a loopback host, judged from
// the parsed URL (a stored address or the sign-in file may bring any text).
bool api_address_allowed(std::string_view url);

// The common request: method, optional bearer token (never shown), optional JSON body.
struct ApiCall {
    std::string method = "GET";
    std::string path;
    const std::string* token = nullptr;
    const Json* body = nullptr;
    std::optional<std::chrono::seconds> total_limit;  // a shorter limit than the client's
    std::optional<HttpLimits> limits;                  // a client of its own limits (shared focus)
    const std::atomic<bool>* cancel = nullptr;         // set: the transfer stops soon
    bool outlives_stop = false;                        // see HttpRequest::outlives_stop
};

// The reply read by the common rules: a non-2xx status is the server's {error, message} or
// "http_err"; a 2xx body must be exactly one JSON value.
ApiResult<Json> send_api(const HttpClient& client, std::string_view base, const ApiCall& call);
// The same rules, the 2xx body handed back as it came, for readers stricter than the common one.
ApiResult<std::string> send_api_text(const HttpClient& client, std::string_view base, const ApiCall& call);

ApiResult<TokenPair> read_token_pair(const Json& value);
ApiResult<CodeSent> read_code_sent(const Json& value);
ApiResult<std::vector<std::string>> read_listed(const Json& value);

ApiResult<TokenPair> post_for_tokens(const HttpClient& client, std::string_view base, std::string_view path,
                                     const Json& body);
ApiResult<Json> post_json(const HttpClient& client, std::string_view base, std::string_view path, const Json& body);
ApiResult<Json> post_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                 const std::string& token, const Json& body);
ApiResult<Json> get_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                const std::string& token);
ApiResult<Json> delete_json_authed(const HttpClient& client, std::string_view base, std::string_view path,
                                   const std::string& token, const Json& body);

ApiError offline_error(std::string_view cause);
ApiError bad_response_error(std::string_view cause);

// The base address of the open profile: "api_url" as stored unless blank, else the built-in
// one. Takes the state lock for the read only; the error is the storage text, translated.
std::expected<std::string, std::string> api_base_url(App& app);

// The interface language, read once at a command's start.
bool english_ui(App& app);

// The text the user sees for a failed call: a known code's own text, else the message through
// the message table (server texts without control characters, at most 300 characters).
std::string api_error_text(bool english, const ApiError& error);
// The short form of a failed exchange.
std::string exchange_error_text(bool english, const ApiError& error);

// The standard reason phrase of a status, "<unknown status code>" without one.
std::string_view status_reason(long status);

}  // namespace orvane::app
