// The one-request HTTP receiver on 127.0.0.1 that catches the browser when the identity
// provider sends it back after a sign-in: it accepts connections one at a time, reads only the
// request line (the headers are skipped, the body is never read), answers each connection once
// and closes it, and ends on a matching code, a provider's error, a cancel or the deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "platform/monotonic_clock.hpp"

namespace orvane::app {

using QueryParams = std::map<std::string, std::string>;

// A listening socket, close-on-exec, owned by whoever holds the value; closed when it goes.
class ListenerSocket {
public:
    ListenerSocket() = default;
    explicit ListenerSocket(int fd) : fd_(fd) {}
    ListenerSocket(ListenerSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ListenerSocket& operator=(ListenerSocket&& other) noexcept;
    ~ListenerSocket() { close(); }
    int fd() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

struct RedirectListener {
    ListenerSocket socket;
    uint16_t port = 0;
    bool english = false;
};

inline constexpr std::chrono::seconds kOauthWaitLimit{180};
inline constexpr std::chrono::milliseconds kOauthPoll{50};
inline constexpr std::chrono::seconds kOauthReadTimeout{5};
// A connection gets at most this long for its request line and headers, however it trickles.
inline constexpr std::chrono::seconds kOauthConnectionLimit{10};
inline constexpr size_t kOauthRequestLineLimit = 8192;
inline constexpr size_t kOauthHeaderLines = 100;
inline constexpr size_t kOauthHeaderBytes = 16384;

// A TCP listener on 127.0.0.1 port 0 and the port the system gave it; the system's error text.
std::expected<RedirectListener, std::string> bind_redirect_listener(bool english);

// The body of the wait: receive_oauth_redirect with the 180 s limit.
std::expected<QueryParams, std::string> oauth_receiver_task(RedirectListener listener, const std::string& state,
                                                            const std::atomic<bool>& cancel,
                                                            const platform::MonotonicClock& clock);

// Closes the listener before it returns, whatever the outcome.
std::expected<QueryParams, std::string> receive_oauth_redirect(RedirectListener listener,
                                                               std::chrono::nanoseconds limit,
                                                               const std::string& expected_state,
                                                               const std::atomic<bool>& cancel,
                                                               const platform::MonotonicClock& clock);

std::string oauth_page_html(bool english, std::string_view message);
std::string oauth_provider_error(bool english, const QueryParams& params);
// "+" is a space; "%" with two hex digits, or "+" and one, is that byte; any other "%" stays.
std::string percent_decode_component(std::string_view bytes);

}  // namespace orvane::app
