// The program's HTTPS client over libcurl: redirects never followed, trust anchors from the
// system store or from the constructor (a test's CA), never from the environment or settings;
// always a connect limit, a total limit or a low-speed abort, and a cap on the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

struct HttpLimits {
    long connect_secs = 10;
    long total_secs = 30;        // 0: none (then the low-speed abort must be set)
    long low_speed_bytes = 0;    // abort when below this many bytes a second ...
    long low_speed_secs = 0;     // ... for this long
    uint64_t max_body = 1u << 20;
};

// The head of a response as it is known when its body starts.
struct HttpHead {
    long status = 0;
    std::string reason;                         // the reason phrase of the status line (HTTP/1)
    std::optional<std::string> content_length;  // the header's raw value, trimmed
};

struct HttpRequest {
    std::string url;
    std::string method = "GET";       // GET, POST or DELETE
    std::optional<std::string> body;  // sent as is when present
    std::vector<std::string> headers;  // "Name: value"
    HttpLimits limits;
    std::vector<std::string> protocols{"https"};
    const std::atomic<bool>* cancel = nullptr;  // set: the transfer stops soon
    // Goes on through the client's stop (a token renewal: once sent, the service may already
    // have rotated the token, so its answer must still be read and stored); `cancel` still ends it.
    bool outlives_stop = false;
    // Each arriving piece of a 2xx body, after it was kept; false stops the transfer.
    std::function<bool(const HttpHead&, uint64_t received)> on_chunk;
};

struct HttpResponse {
    HttpHead head;
    std::string body;
};

class HttpClient {
public:
    // `ca_pem` empty: the system's trust store; else exactly these anchors.
    explicit HttpClient(std::string ca_pem = {});
    // A transfer; a non-2xx status is a response (its body is still read, within the cap).
    std::expected<HttpResponse, std::string> get(const HttpRequest& request) const { return send(request); }
    std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;
    // The program is going: every transfer of this client and of its copies, in flight or
    // later, stops soon with "the transfer was cancelled", except those that outlive the stop.
    void stop_all() const { stopped_->store(true); }

private:
    std::string ca_pem_;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

// A server's text as the user may see it: control characters dropped, at most 300 characters.
std::string clean_server_text(std::string_view text);

// A text that carries this client's failures after ": " (the client says them in English), with
// each of them told in Russian unless `english`; anything else is left as it is.
std::string transfer_failures_in(bool english, std::string text);
// The failure of an address that is not https.
std::string_view https_only_text();

// "orvane/<version>"
std::string user_agent();

}  // namespace orvane::app
