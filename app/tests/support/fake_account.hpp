// The account half of the fake service: the browser sign-in (start, the provider's page, finish)
// and the account paths of devices, backups and versions; conflicts live with the sync half.
//
// The provider's page is served here too: "authorize_url" is {base}/oauth/authorize?state=..,
// which answers 302 to the redirect address with ?code=..&state=.. (or, when the test says the
// provider refuses, ?error=access_denied without a state), so a test plays the browser by
// following the address the opener recorded.
//
// Reply shapes (the pages read these fields; where nothing else names one, the name chosen is
// the one written here, and the pages use the same):
//   GET /account/devices -> [{"id": session id text, "name": text or null, "platform": text,
//                             "current": bool (the device of this token's sign-in),
//                             "last_seen": UTC text, "last_sync": UTC text or null (last exchange)}]
//   GET /account/backups -> [{"id": n, "created_at": UTC text, "label": "manual"|"auto"|"before_restore",
//                             "count": n}]  (newest first)
//   POST /account/backups {} -> the new backup row
//   GET /account/backups/{id}/preview -> {"added": n, "changed": n, "removed": n,
//                             "examples": [{"before": v, "after": v}], "basis": n}
//   POST /account/backups/{id}/restore {"basis": n|null} -> {"restored": id}; a basis that is not
//                             the preview's current one: 409 "stale_basis"
//   GET /account/versions?before=n -> at most 100 rows with id below n (0: the newest), newest
//                             first: [{"id": n, "table": "tasks"|"notes" (the version's table),
//                             "title": text or null, "deleted": bool (a deletion), "saved_at":
//                             UTC text, "payload": object}]
//   POST /account/versions/{id}/restore {} -> {"restored": id}
//   DELETE /account/devices/{id} {} -> {} ; unknown ids: 404 "not_found"
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_server.hpp"

namespace orvane::app::testing {

class FakeAccount {
public:
    using Json = nlohmann::json;
    // The user a request's bearer token belongs to; tokens for an e-mail (made on first use).
    using UserOf = std::function<std::optional<int64_t>(const SeenRequest&)>;
    using TokensFor = std::function<FakeResponse(const std::string& email)>;
    using BaseUrl = std::function<std::string()>;

    FakeAccount(UserOf user_of, TokensFor tokens_for, BaseUrl base)
        : user_of_(std::move(user_of)), tokens_for_(std::move(tokens_for)), base_(std::move(base)) {}

    // ---- scripting ----
    void set_oauth_providers(std::vector<std::string> list) {
        std::lock_guard lock(mu_);
        oauth_providers_ = std::move(list);
    }
    // The account the provider vouches for at the next sign-ins.
    void set_oauth_email(std::string email) {
        std::lock_guard lock(mu_);
        oauth_email_ = std::move(email);
    }
    // The provider's page turns the user away (error=access_denied, no state).
    void set_provider_refuses(bool refuses) {
        std::lock_guard lock(mu_);
        refuses_ = refuses;
    }
    // The start reply's authorize_url replaced by this text (an unsafe or odd address).
    void set_authorize_url(std::optional<std::string> url) {
        std::lock_guard lock(mu_);
        authorize_override_ = std::move(url);
    }
    // The start reply's state replaced by this text (an empty one, say).
    void set_start_state(std::optional<std::string> state) {
        std::lock_guard lock(mu_);
        state_override_ = std::move(state);
    }
    // The bodies of the start requests seen, in order.
    std::vector<Json> starts() {
        std::lock_guard lock(mu_);
        return starts_;
    }
    void add_device(int64_t user, Json device) {
        std::lock_guard lock(mu_);
        users_[user].devices.push_back(std::move(device));
    }
    void add_version(int64_t user, Json version) {
        std::lock_guard lock(mu_);
        users_[user].versions.push_back(std::move(version));
    }
    void add_backup(int64_t user, Json backup) {
        std::lock_guard lock(mu_);
        users_[user].backups.insert(users_[user].backups.begin(), std::move(backup));
    }
    void set_basis(int64_t user, int64_t basis) {
        std::lock_guard lock(mu_);
        users_[user].basis = basis;
    }
    std::vector<Json> restored(int64_t user) {
        std::lock_guard lock(mu_);
        return users_[user].restored;
    }
    size_t device_count(int64_t user) {
        std::lock_guard lock(mu_);
        return users_[user].devices.size();
    }

    // ---- serving ----
    std::optional<FakeResponse> answer(const SeenRequest& r) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path == "/auth/oauth/start" && r.method == "POST") return start(r);
        if (path == "/auth/oauth/finish" && r.method == "POST") return finish(r);
        if (path == "/oauth/authorize" && r.method == "GET") return authorize(r);
        if (!path.starts_with("/account/") || path == "/account/devices/touch") return std::nullopt;
        auto user = user_of_(r);
        if (!user) return error(401, "access_expired", "token expired");
        std::lock_guard lock(mu_);
        User& u = users_[*user];
        const Json body = Json::parse(r.body, nullptr, false);
        if (path == "/account/devices" && r.method == "GET") {
            if (u.devices.empty())
                u.devices.push_back({{"id", "s-" + std::to_string(*user) + "-this"}, {"name", nullptr},
                                     {"platform", "linux"}, {"current", true}, {"last_seen", "2026-01-01T00:00:00Z"},
                                     {"last_sync", nullptr}});
            return reply(200, Json(u.devices));
        }
        if (path.starts_with("/account/devices/") && r.method == "DELETE") {
            const std::string id = path.substr(std::string("/account/devices/").size());
            for (auto it = u.devices.begin(); it != u.devices.end(); ++it)
                if ((*it)["id"] == id) {
                    u.devices.erase(it);
                    return reply(200, Json::object());
                }
            return error(404, "not_found", "no such device");
        }
        if (path == "/account/backups" && r.method == "GET") return reply(200, Json(u.backups));
        if (path == "/account/backups" && r.method == "POST") {
            Json row = {{"id", next_backup_++}, {"created_at", "2026-01-02T00:00:00Z"}, {"label", "manual"},
                        {"count", 0}};
            u.backups.insert(u.backups.begin(), row);
            return reply(200, row);
        }
        if (path == "/account/versions" && r.method == "GET") {
            int64_t before = 0;
            if (auto at = r.target.find("before="); at != std::string::npos)
                before = std::stoll(r.target.substr(at + 7));
            Json rows = Json::array();
            for (auto it = u.versions.rbegin(); it != u.versions.rend() && rows.size() < 100; ++it)
                if (before == 0 || (*it)["id"].get<int64_t>() < before) rows.push_back(*it);
            return reply(200, rows);
        }
        int64_t id = 0;
        std::string tail;
        if (split_id(path, "/account/versions/", id, tail) && tail == "/restore" && r.method == "POST") {
            for (const Json& v : u.versions)
                if (v["id"] == id) {
                    u.restored.push_back({{"version", id}});
                    return reply(200, {{"restored", id}});
                }
            return error(404, "not_found", "no such version");
        }
        if (split_id(path, "/account/backups/", id, tail)) {
            const Json* backup = nullptr;
            for (const Json& b : u.backups)
                if (b["id"] == id) backup = &b;
            if (backup == nullptr) return error(404, "not_found", "no such backup");
            if (tail == "/preview" && r.method == "GET")
                return reply(200, {{"added", 1},
                                   {"changed", 0},
                                   {"removed", 0},
                                   {"examples", Json::array({{{"before", nullptr}, {"after", {{"title", "из копии"}}}}})},
                                   {"basis", u.basis}});
            if (tail == "/restore" && r.method == "POST") {
                if (!body.is_object() || !body.contains("basis") || !(body["basis"].is_null() || body["basis"].is_number_integer()))
                    return error(400, "bad_request", "basis");
                if (body["basis"].is_number_integer() && body["basis"].get<int64_t>() != u.basis)
                    return error(409, "stale_basis", "the data changed since the preview");
                u.restored.push_back({{"backup", id}, {"basis", body["basis"]}});
                return reply(200, {{"restored", id}});
            }
        }
        return std::nullopt;
    }

private:
    struct User {
        std::vector<Json> devices, versions, backups, restored;
        int64_t basis = 7;
    };
    struct Flow {
        std::string provider, redirect_uri, binding, code, email;
        bool used = false;
    };

    static FakeResponse reply(int status, const Json& body) {
        FakeResponse r;
        r.status = status;
        r.reason = status == 200 ? "OK" : "Error";
        r.body = body.dump();
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }
    static FakeResponse error(int status, const std::string& code, const std::string& message) {
        return reply(status, {{"error", code}, {"message", message}});
    }
    static std::optional<std::string> text(const Json& body, const char* key) {
        if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
        return body[key].get<std::string>();
    }
    static bool split_id(const std::string& path, const std::string& prefix, int64_t& id, std::string& tail) {
        if (!path.starts_with(prefix)) return false;
        const size_t end = path.find('/', prefix.size());
        const std::string digits = path.substr(prefix.size(), end - prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        id = std::stoll(digits);
        tail = end == std::string::npos ? "" : path.substr(end);
        return true;
    }
    static bool binding_ok(const std::string& b) {
        if (b.size() < 43 || b.size() > 128) return false;
        for (char c : b)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
        return true;
    }
    static std::string query_value(const std::string& target, const std::string& key) {
        const size_t q = target.find('?');
        if (q == std::string::npos) return "";
        std::string rest = target.substr(q + 1);
        for (size_t at = 0; at <= rest.size();) {
            const size_t amp = std::min(rest.find('&', at), rest.size());
            const std::string pair = rest.substr(at, amp - at);
            if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
            at = amp + 1;
        }
        return "";
    }

    FakeResponse start(const SeenRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(mu_);
        starts_.push_back(body);
        auto provider = text(body, "provider");
        auto redirect = text(body, "redirect_uri");
        auto binding = text(body, "binding");
        if (!provider || !redirect || !binding || body.size() != 3) return error(400, "bad_request", "fields");
        if (std::find(oauth_providers_.begin(), oauth_providers_.end(), *provider) == oauth_providers_.end())
            return error(400, "provider_not_configured", "not configured");
        if (!redirect->starts_with("http://127.0.0.1:") || !redirect->ends_with("/oauth"))
            return error(400, "bad_redirect", "адрес возврата — только http на 127.0.0.1, localhost или [::1]");
        if (!binding_ok(*binding))
            return error(400, "bad_binding", "привязка входа — 43–128 символов из латиницы, цифр, «-» и «_»");
        const std::string state = "st" + std::to_string(++counter_) + "Zx";
        flows_[state] = {*provider, *redirect, *binding, "code-" + std::to_string(counter_), oauth_email_, false};
        const std::string url = authorize_override_ ? *authorize_override_ : base_() + "/oauth/authorize?state=" + state;
        return reply(200, {{"authorize_url", url}, {"state", state_override_ ? *state_override_ : state}, {"extra", 1}});
    }

    FakeResponse authorize(const SeenRequest& r) {
        std::lock_guard lock(mu_);
        const std::string state = query_value(r.target, "state");
        auto it = flows_.find(state);
        if (it == flows_.end()) return error(400, "bad_state", "no such sign-in");
        FakeResponse out;
        out.status = 302;
        out.reason = "Found";
        const std::string to = refuses_ ? it->second.redirect_uri + "?error=access_denied"
                                        : it->second.redirect_uri + "?code=" + it->second.code + "&state=" + state;
        out.headers = {{"Location", to}};
        return out;
    }

    FakeResponse finish(const SeenRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        std::string email;
        {
            std::lock_guard lock(mu_);
            auto provider = text(body, "provider");
            auto code = text(body, "code");
            auto state = text(body, "state");
            auto device = text(body, "device");
            auto binding = text(body, "binding");
            if (!provider || !code || !state || !device || !binding || body.size() != 5)
                return error(400, "bad_request", "fields");
            auto it = flows_.find(*state);
            if (it == flows_.end() || it->second.used)
                return error(400, "oauth_state", "этот вход уже завершён или срок ожидания истёк");
            if (it->second.provider != *provider)
                return error(400, "oauth_provider", "state выдан для другого провайдера");
            // The binding proves the finish comes from the program that started the flow.
            if (it->second.binding != *binding || it->second.code != *code)
                return error(400, "oauth_failed", "binding or code");
            it->second.used = true;
            email = it->second.email;
        }
        return tokens_for_(email);
    }

    UserOf user_of_;
    TokensFor tokens_for_;
    BaseUrl base_;
    std::mutex mu_;
    std::map<int64_t, User> users_;
    std::map<std::string, Flow> flows_;
    std::vector<Json> starts_;
    std::vector<std::string> oauth_providers_{"alpha"};
    std::string oauth_email_ = "oauth@example.test";
    std::optional<std::string> authorize_override_, state_override_;
    bool refuses_ = false;
    int64_t counter_ = 0;
    int64_t next_backup_ = 100;
};

}  // namespace orvane::app::testing
