// The diagnostics half of the fake service: the device list of an account (the devices it saw in
// sync touches and shared-focus publications, or a list a test scripts), sync probes created for
// one device, listed to that device, confirmed by its acknowledgement and expiring after a time
// the test sets, and the feedback it received with the request's headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_server.hpp"

namespace orvane::app::testing {

class FakeProbes {
public:
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    struct Feedback {
        std::string body;  // as sent, so the key order can be read
        std::map<std::string, std::string> headers;
    };

    // ---- scripting ----
    // The account's device list answered as given (any JSON) instead of the devices seen.
    void script_devices(int64_t user, Json list) {
        std::lock_guard lock(mu_);
        scripted_[user] = std::move(list);
    }
    void set_expiry(std::chrono::milliseconds after) {
        std::lock_guard lock(mu_);
        expiry_ = after;
    }
    std::vector<Feedback> feedback() {
        std::lock_guard lock(mu_);
        return feedback_;
    }
    // The device id the fake links with an access token (from that token's touch or publication).
    std::optional<std::string> device_of(const std::string& token) {
        std::lock_guard lock(mu_);
        if (auto it = devices_by_token_.find(token); it != devices_by_token_.end()) return it->second;
        return std::nullopt;
    }

    // Probe ids waiting for the device that holds the token: what its shared-focus state lists.
    Json listed_for(int64_t user, const std::string& token) {
        std::lock_guard lock(mu_);
        auto dev = devices_by_token_.find(token);
        return dev == devices_by_token_.end() ? Json::array() : listed_locked(user, dev->second);
    }
    // A state document this service answered, with the probes waiting for the asking device
    // added to its `diagnostic_probes`.
    FakeResponse add_listed(const SeenRequest& r, int64_t user, FakeResponse reply) {
        if (!r.target.starts_with("/focus/state") || reply.status != 200) return reply;
        const Json listed = listed_for(user, bearer(r));
        if (listed.empty()) return reply;
        Json doc = Json::parse(reply.body, nullptr, false);
        if (!doc.is_object()) return reply;
        Json& probes = doc["diagnostic_probes"];
        if (!probes.is_array()) probes = Json::array();
        for (const Json& id : listed) probes.push_back(id);
        reply.body = doc.dump();
        return reply;
    }

    // ---- serving ----
    // `user` is the bearer token's account, none without a live token. Requests of other paths
    // are only watched for the device they come from, and left to the rest of the service.
    std::optional<FakeResponse> answer(const SeenRequest& r, std::optional<int64_t> user) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        // Its paths only: other bodies (a sync push) are large and not this part's to read.
        if (path != "/feedback" && path != "/focus/state" && !path.starts_with("/account/")) return std::nullopt;
        const Json body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(mu_);
        if (path == "/feedback" && r.method == "POST") {
            feedback_.push_back({r.body, r.headers});
            return reply(200, {{"id", 9000 + static_cast<int64_t>(feedback_.size())}});
        }
        if (user && (path == "/account/devices/touch" || path == "/focus/state") && r.method == "POST" &&
            body.is_object() && body.contains("device_id") && body["device_id"].is_string()) {
            const std::string device = body["device_id"];
            devices_by_token_[bearer(r)] = device;
            Json& seen = seen_[*user][device];
            seen["device_id"] = device;
            seen["name"] = "Компьютер " + device.substr(0, 4);
            seen["platform"] = body.value("platform", "Linux");
            seen["last_seen"] = "2026-01-01T00:00:00Z";
            seen["last_sync"] = path == "/account/devices/touch" ? Json("2026-01-01T00:00:00Z") : Json(nullptr);
            return std::nullopt;
        }
        if (!path.starts_with("/account/probes") && path != "/account/devices") return std::nullopt;
        if (!user) return error(401, "access_expired", "token expired");
        if (path == "/account/devices" && r.method == "GET") {
            if (auto it = scripted_.find(*user); it != scripted_.end()) return reply(200, it->second);
            // Before any device has shown itself the account half's own list answers.
            if (seen_[*user].empty()) return std::nullopt;
            Json list = Json::array();
            const auto mine = devices_by_token_.find(bearer(r));
            for (const auto& [device, entry] : seen_[*user]) {
                Json e = entry;
                e["current"] = mine != devices_by_token_.end() && mine->second == device;
                list.push_back(std::move(e));
            }
            return reply(200, list);
        }
        if (path == "/account/probes" && r.method == "POST") {
            if (!body.is_object() || !body.contains("id") || !body["id"].is_string() || !body.contains("target") ||
                !body["target"].is_string())
                return error(400, "bad_request", "id and target");
            probes_[body["id"]] = Probe{*user, body["target"], Clock::now(), false, 0};
            return reply(200, {{"id", body["id"]}});
        }
        if (path == "/account/probes/ack" && r.method == "POST") {
            if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
                return error(400, "bad_request", "id");
            auto it = probes_.find(body["id"]);
            const auto dev = devices_by_token_.find(bearer(r));
            // Only the device it was meant for confirms a probe, and only while it lives.
            if (it != probes_.end() && it->second.user == *user && dev != devices_by_token_.end() &&
                dev->second == it->second.target && !expired(it->second) && !it->second.confirmed) {
                it->second.confirmed = true;
                it->second.confirmed_after_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->second.created).count();
            }
            return reply(200, Json::object());
        }
        if (path.starts_with("/account/probes/") && r.method == "GET") {
            auto it = probes_.find(path.substr(std::string("/account/probes/").size()));
            if (it == probes_.end() || it->second.user != *user) return error(404, "not_found", "no such probe");
            const Probe& p = it->second;
            return reply(200, {{"confirmed", p.confirmed},
                               {"confirmed_after_ms", p.confirmed ? Json(p.confirmed_after_ms) : Json(nullptr)},
                               {"expired", !p.confirmed && expired(p)}});
        }
        return std::nullopt;
    }

private:
    struct Probe {
        int64_t user = 0;
        std::string target;
        Clock::time_point created;
        bool confirmed = false;
        int64_t confirmed_after_ms = 0;
    };

    Json listed_locked(int64_t user, const std::string& device) const {
        Json out = Json::array();
        for (const auto& [id, p] : probes_)
            if (p.user == user && p.target == device && !p.confirmed && !expired(p)) out.push_back(id);
        return out;
    }
    bool expired(const Probe& p) const { return Clock::now() - p.created >= expiry_; }
    static std::string bearer(const SeenRequest& r) {
        auto it = r.headers.find("authorization");
        return it != r.headers.end() && it->second.starts_with("Bearer ") ? it->second.substr(7) : std::string();
    }
    static FakeResponse reply(int status, const Json& body) {
        FakeResponse r;
        r.status = status;
        r.reason = status == 200 ? "OK" : "Status";
        r.body = body.dump();
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }
    static FakeResponse error(int status, const std::string& code, const std::string& message) {
        return reply(status, {{"error", code}, {"message", message}});
    }

    std::mutex mu_;
    std::map<std::string, Probe> probes_;
    std::map<std::string, std::string> devices_by_token_;
    std::map<int64_t, std::map<std::string, Json>> seen_;
    std::map<int64_t, Json> scripted_;
    std::vector<Feedback> feedback_;
    std::chrono::milliseconds expiry_{30000};
};

}  // namespace orvane::app::testing
