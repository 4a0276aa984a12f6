#include "app/shared_focus/shared_focus_client.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ground/app.hpp"

namespace orvane::app {

HttpLimits shared_focus_limits() {
    HttpLimits l;
    l.connect_secs = 10;
    l.total_secs = 5;
    // "At most 5 s without data": below one byte a second for 5 s the transfer stops.
    l.low_speed_bytes = 1;
    l.low_speed_secs = 5;
    l.max_body = 4u << 20;
    return l;
}

const FocusClient& shared_focus_client(App& app) {
    // One client per trust: a process that runs several applications (tests) may hand each its own CA.
    static std::mutex mu;
    static std::shared_ptr<FocusClient> client;
    static std::string trust;
    const TestTrust* t = app.services().test_trust;
    const std::string ca = t != nullptr ? t->ca_pem : std::string();
    std::lock_guard lock(mu);
    if (!client || trust != ca) {
        // Kept alive for the process: a caller may still hold the previous one.
        static std::vector<std::shared_ptr<FocusClient>> retired;
        if (client) retired.push_back(client);
        client = std::make_shared<FocusClient>(FocusClient{HttpClient(ca), shared_focus_limits()});
        trust = ca;
    }
    return *client;
}

namespace {

ApiResult<Json> focus_send(const FocusClient& client, std::string_view base, std::string method,
                           std::string_view path, const std::string& token, const Json* body,
                           const std::atomic<bool>* cancel) {
    ApiCall call;
    call.method = std::move(method);
    call.path = std::string(path);
    call.token = &token;
    call.body = body;
    call.limits = client.limits;
    call.cancel = cancel;
    return send_api(client.http, base, call);
}

}  // namespace

ApiResult<Json> focus_get(const FocusClient& client, std::string_view base, std::string_view path,
                          const std::string& token, const std::atomic<bool>* cancel) {
    return focus_send(client, base, "GET", path, token, nullptr, cancel);
}

ApiResult<Json> focus_post(const FocusClient& client, std::string_view base, std::string_view path,
                           const std::string& token, const Json& body, const std::atomic<bool>* cancel) {
    return focus_send(client, base, "POST", path, token, &body, cancel);
}

}  // namespace orvane::app
