// The shared-focus half of the fake service: per account one relay of the focus state with a
// revision counted up on every change, the owner set by a publication (accepted when nobody
// shares, the publisher already owns it, or it asks to take over), actions queued by
// /focus/action until the owner acknowledges them, the owner's `results` turned into receipts
// for the senders, and the release at exit. Tests script whole documents for the next GETs,
// faults per path (5xx, delays past the client's limit, bad JSON), and read the request log.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_server.hpp"

namespace orvane::app::testing {

class FakeFocus {
public:
    using Json = nlohmann::json;

    struct Logged {
        std::string method, target;
        Json body;  // null for a GET or an unreadable body
    };

    // ---- scripting ----
    // The next GET of /focus/state answers this document as it stands.
    void script_state(Json document) {
        std::lock_guard lock(mu_);
        scripted_.push_back(std::move(document));
    }
    // The next request whose target starts with `prefix` gets this answer.
    void fault(const std::string& prefix, FakeResponse response) {
        std::lock_guard lock(mu_);
        faults_.emplace_back(prefix, std::move(response));
    }
    // Publications of this device are answered 503 (its pulls go on).
    void refuse_device(const std::string& device_id) {
        std::lock_guard lock(mu_);
        refused_.push_back(device_id);
    }
    // An action queued for the owner as if another device had sent it (no receipt goes anywhere).
    int64_t queue_action(int64_t user, const std::string& focus_id, Json action) {
        std::lock_guard lock(mu_);
        Relay& r = relays_[user];
        const int64_t id = r.next_action++;
        r.actions.push_back({{"id", id}, {"focus_id", focus_id}, {"action", std::move(action)}});
        ++r.revision;
        return id;
    }

    // ---- reading ----
    Json document(int64_t user) {
        std::lock_guard lock(mu_);
        return document_of(relays_[user]);
    }
    std::vector<Logged> log() {
        std::lock_guard lock(mu_);
        return log_;
    }
    // The bodies of POST /focus/state, in order.
    std::vector<Json> publications() {
        std::lock_guard lock(mu_);
        std::vector<Json> out;
        for (const auto& l : log_)
            if (l.method == "POST" && l.target == "/focus/state") out.push_back(l.body);
        return out;
    }

    // The service's answer for a /focus/ request of `user`, or none for a path it does not know.
    std::optional<FakeResponse> answer(const SeenRequest& req, int64_t user) {
        std::lock_guard lock(mu_);
        const Json body = req.body.empty() ? Json(nullptr) : Json::parse(req.body, nullptr, false);
        log_.push_back({req.method, req.target, body.is_discarded() ? Json(nullptr) : body});
        for (auto it = faults_.begin(); it != faults_.end(); ++it)
            if (req.target.starts_with(it->first)) {
                FakeResponse f = std::move(it->second);
                faults_.erase(it);
                return f;
            }
        Relay& r = relays_[user];
        const bool state_path = req.target == "/focus/state" || req.target == "/focus/state?protocol=4";
        if (state_path && req.method == "GET") {
            if (!scripted_.empty()) {
                Json doc = std::move(scripted_.front());
                scripted_.pop_front();
                return reply(200, doc);
            }
            return reply(200, document_of(r));
        }
        if (state_path && req.method == "POST") {
            if (!body.is_object() || !body.contains("device_id") || !body["device_id"].is_string())
                return reply(400, {{"error", "bad_request"}, {"message", "device_id required"}});
            if (std::find(refused_.begin(), refused_.end(), body["device_id"].get<std::string>()) != refused_.end())
                return reply(503, {{"error", "internal"}, {"message", "down"}});
            publish(r, body);
            return reply(200, document_of(r));
        }
        if (req.target == "/focus/action" && req.method == "POST") {
            if (!body.is_object() || !body.contains("request_id") || !body["request_id"].is_string())
                return reply(400, {{"error", "bad_request"}, {"message", "request_id required"}});
            const std::string request = body["request_id"];
            if (!r.request_of_action_known(request)) {
                Json action = body.value("action", Json(nullptr));
                if (action == "profile" && body.contains("profile")) action = "profile:" + body["profile"].dump();
                const int64_t id = r.next_action++;
                r.actions.push_back({{"id", id}, {"focus_id", body.value("focus_id", Json(nullptr))}, {"action", action}});
                r.request_of[id] = request;
                ++r.revision;
            }
            return reply(200, {{"status", "pending"}});
        }
        return std::nullopt;
    }

private:
    struct Relay {
        int64_t revision = 1;
        std::optional<std::string> owner;
        Json payload = nullptr;
        std::vector<Json> actions;
        std::map<int64_t, std::string> request_of;  // action id -> the sender's request id
        std::vector<Json> receipts;
        int64_t next_action = 1;
        bool request_of_action_known(const std::string& request) const {
            for (const auto& [id, req] : request_of)
                if (req == request) return true;
            return false;
        }
    };

    static FakeResponse reply(int status, const Json& body) {
        FakeResponse f;
        f.status = status;
        f.reason = status == 200 ? "OK" : status == 503 ? "Service Unavailable" : "Bad Request";
        f.body = body.dump();
        f.headers = {{"Content-Type", "application/json"}};
        return f;
    }

    static Json document_of(const Relay& r) {
        Json doc = {{"revision", r.revision},
                    {"owner_device", r.owner ? Json(*r.owner) : Json(nullptr)},
                    {"payload", r.payload},
                    {"actions", r.actions},
                    {"receipts", r.receipts},
                    {"diagnostic_probes", Json::array()}};
        return doc;
    }

    static void publish(Relay& r, const Json& body) {
        const std::string device = body["device_id"];
        const Json payload = body.value("payload", Json(nullptr));
        // The owner's acknowledgements: the actions go, their results reach the senders.
        if (body.contains("ack") && body["ack"].is_array())
            for (const Json& id : body["ack"])
                std::erase_if(r.actions, [&](const Json& a) { return a["id"] == id; });
        if (body.contains("results") && body["results"].is_array())
            for (const Json& res : body["results"]) {
                if (!res.contains("id") || !res["id"].is_number_integer()) continue;
                auto it = r.request_of.find(res["id"].get<int64_t>());
                if (it == r.request_of.end()) continue;
                r.receipts.push_back({{"request_id", it->second}, {"status", res.value("status", Json(nullptr))}});
            }
        const bool release = !body.contains("protocol") && payload.is_null();
        if (release) {
            if (r.owner == device) {
                r.owner.reset();
                r.payload = nullptr;
            }
        } else {
            const bool take_over = body.value("take_over", false);
            if (!r.owner || *r.owner == device || take_over || r.payload.is_null()) {
                r.owner = device;
                r.payload = payload;
            }
        }
        ++r.revision;
    }

    std::mutex mu_;
    std::map<int64_t, Relay> relays_;
    std::deque<Json> scripted_;
    std::vector<std::pair<std::string, FakeResponse>> faults_;
    std::vector<Logged> log_;
    std::vector<std::string> refused_;
};

}  // namespace orvane::app::testing
