// The phone half of the fake service: GET /focus/ready answers the readiness the test set
// (configured, devices) and POST /focus/start answers {sent} as set, keeping every start body.
// A scripted reply (any status and body) goes first, once, for either path; other faults come
// through the service's own fault list.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_server.hpp"

namespace orvane::app::testing {

class FakeRemoteFocus {
public:
    using Json = nlohmann::json;

    void set_ready(bool configured, uint64_t devices) {
        std::lock_guard lock(mu_);
        ready_ = Json{{"configured", configured}, {"devices", devices}};
    }
    // Any body at all for the readiness, as the service might send it.
    void set_ready_body(std::string body) {
        std::lock_guard lock(mu_);
        ready_raw_ = std::move(body);
    }
    // nullopt: the reply has no `sent`.
    void set_sent(std::optional<Json> sent) {
        std::lock_guard lock(mu_);
        sent_ = std::move(sent);
    }
    std::vector<Json> starts() {
        std::lock_guard lock(mu_);
        return starts_;
    }

    static bool handles(const std::string& target) { return target == "/focus/ready" || target == "/focus/start"; }

    // `user`: the account of the request's live access token, none without one.
    std::optional<FakeResponse> answer(const SeenRequest& r, std::optional<int64_t> user) {
        if (!user) return reply(401, R"({"error":"access_expired","message":"token expired"})");
        std::lock_guard lock(mu_);
        if (r.target == "/focus/ready" && r.method == "GET") {
            if (ready_raw_) return reply(200, *ready_raw_);
            return reply(200, ready_.dump());
        }
        if (r.target == "/focus/start" && r.method == "POST") {
            starts_.push_back(Json::parse(r.body, nullptr, false));
            Json out = Json::object();
            if (sent_) out["sent"] = *sent_;
            return reply(200, out.dump());
        }
        return std::nullopt;
    }

private:
    static FakeResponse reply(int status, std::string body) {
        FakeResponse f;
        f.status = status;
        f.reason = status == 200 ? "OK" : "Unauthorized";
        f.body = std::move(body);
        f.headers = {{"Content-Type", "application/json"}};
        return f;
    }

    std::mutex mu_;
    Json ready_ = Json{{"configured", true}, {"devices", 1}};
    std::optional<std::string> ready_raw_;
    std::optional<Json> sent_ = Json(1);
    std::vector<Json> starts_;
};

}  // namespace orvane::app::testing
