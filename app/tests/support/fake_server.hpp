// A loopback HTTPS (or plain HTTP) server for tests of the program's clients: Boost.Beast over
// OpenSSL, with a CA and a certificate for 127.0.0.1 made at test start. Each path answers as
// the test scripts it, including faults: a missing, zero, signed or non-numeric Content-Length,
// a body that stalls, a slow trickle. It logs the requests it saw.
//
// Only the interface lives here: Asio, Beast and OpenSSL stay in fake_server.cpp, compiled once,
// so the many tests that include this header do not pay for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::app::testing {

struct FakeResponse {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    enum class Length { exact, absent, custom } length = Length::exact;
    std::string content_length;  // the header's value with Length::custom
    // The body goes out this many bytes at a time with `pause` between pieces (0: at once).
    size_t piece = 0;
    std::chrono::milliseconds pause{0};
    // After this many body bytes nothing more is sent; the connection stays open until the
    // client gives up or the server stops.
    size_t stall_after = std::numeric_limits<size_t>::max();
    // Waits this long before the head (past a client's limit: a time-out).
    std::chrono::milliseconds delay{0};
    // The connection is closed at once, nothing sent.
    bool reset = false;
};

struct SeenRequest {
    std::string method, target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// Answers a request before the fixed routes; none: the routes decide.
using FakeHandler = std::function<std::optional<FakeResponse>(const SeenRequest&)>;

class FakeServer {
public:
    explicit FakeServer(bool tls = true);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    uint16_t port() const;
    std::string base_url() const;
    const std::string& ca_pem() const;

    void route(const std::string& path, FakeResponse response);
    void handle(FakeHandler handler);
    std::vector<SeenRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::app::testing
