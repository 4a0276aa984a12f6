// A fake of the program's service for tests, over the loopback FakeServer (plain HTTP or TLS
// with its test CA): accounts, e-mailed codes, rotating refresh tokens and access tokens of a
// lifetime the test sets (then 401 "access_expired"), the account paths and their bodies, faults
// scripted per request, and the request log. Later features add their paths through `extra`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_account.hpp"
#include "app/tests/support/fake_focus.hpp"
#include "app/tests/support/fake_probes.hpp"
#include "app/tests/support/fake_remote_focus.hpp"
#include "app/tests/support/fake_server.hpp"
#include "app/tests/support/fake_sync.hpp"

namespace orvane::app::testing {

class FakeService {
public:
    using Json = nlohmann::json;

    struct Account {
        int64_t id = 0;
        std::string email, password;
    };

    explicit FakeService(bool tls = false) : server_(tls) {
        server_.handle([this](const SeenRequest& r) { return answer(r); });
    }
    // Held replies go first, so the server's stop finds every connection free to end.
    ~FakeService() { sync_.release_all(); }

    FakeSync& sync() { return sync_; }
    FakeAccount& account() { return account_; }
    // Tokens for the account of `email`, made on first use (a provider's sign-in).
    FakeResponse tokens_for(const std::string& email) {
        std::lock_guard lock(mu_);
        if (!accounts_.count(email)) accounts_[email] = {next_user_++, email, ""};
        return issue_tokens(accounts_[email]);
    }
    FakeProbes& probes() { return probes_; }
    FakeFocus& focus() { return focus_; }
    FakeRemoteFocus& remote_focus() { return remote_focus_; }
    std::optional<int64_t> user_id(const std::string& email) {
        std::lock_guard lock(mu_);
        if (auto it = accounts_.find(email); it != accounts_.end()) return it->second.id;
        return std::nullopt;
    }

    std::string base_url() const { return server_.base_url(); }
    const std::string& ca_pem() const { return server_.ca_pem(); }
    std::vector<SeenRequest> requests() const { return server_.requests(); }
    std::vector<SeenRequest> requests_to(const std::string& target) const {
        std::vector<SeenRequest> out;
        for (auto& r : server_.requests())
            if (r.target == target) out.push_back(r);
        return out;
    }

    int64_t add_account(const std::string& email, const std::string& password) {
        std::lock_guard lock(mu_);
        const int64_t id = next_user_++;
        accounts_[email] = {id, email, password};
        return id;
    }
    // The code the next registration or reset mails (the test reads it "from the mail").
    std::optional<std::string> mailed_code(const std::string& email) {
        std::lock_guard lock(mu_);
        if (auto it = codes_.find(email); it != codes_.end()) return it->second.code;
        return std::nullopt;
    }
    void expire_codes() {
        std::lock_guard lock(mu_);
        for (auto& [e, c] : codes_) c.expired = true;
    }
    void set_access_lifetime(int64_t secs) {
        std::lock_guard lock(mu_);
        access_secs_ = secs;
    }
    // nullopt: the path answers 404, as a server without the list.
    void set_providers(std::optional<std::vector<std::string>> providers) {
        std::lock_guard lock(mu_);
        providers_ = std::move(providers);
    }
    // The next request to `target` gets this answer instead of the service's.
    void fault(const std::string& target, FakeResponse response) {
        std::lock_guard lock(mu_);
        faults_[target].push_back(std::move(response));
    }
    // Every request to `target` gets this answer until `end_outage`: the service out of reach for
    // a while, whoever asks. A one-shot fault meant for one request can be taken by a retry that
    // the program runs beside it.
    void outage(const std::string& target, FakeResponse response) {
        std::lock_guard lock(mu_);
        outages_[target] = std::move(response);
    }
    void end_outage(const std::string& target) {
        std::lock_guard lock(mu_);
        outages_.erase(target);
    }
    // A handler of paths this service does not know (later features).
    void extra(FakeHandler handler) {
        std::lock_guard lock(mu_);
        extra_ = std::move(handler);
    }
    // Whether the access token is live; the user id it belongs to.
    std::optional<int64_t> user_of_access(const std::string& token) {
        std::lock_guard lock(mu_);
        auto it = access_.find(token);
        if (it == access_.end() || std::chrono::steady_clock::now() >= it->second.expires) return std::nullopt;
        return it->second.user;
    }

    static FakeResponse json_reply(int status, const Json& body) {
        FakeResponse r;
        r.status = status;
        r.reason = std::string(reason(status));
        r.body = body.dump();
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }
    static FakeResponse api_error(int status, const std::string& code, const std::string& message) {
        return json_reply(status, {{"error", code}, {"message", message}});
    }

private:
    struct Code {
        std::string code, password;
        bool expired = false;
        bool reset = false;  // a reset code rather than a registration's
    };
    struct Access {
        int64_t user = 0;
        std::chrono::steady_clock::time_point expires;
    };
    struct Refresh {
        int64_t user = 0;
        bool used = false;
    };

    static std::string_view reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 400: return "Bad Request";
            case 401: return "Unauthorized";
            case 404: return "Not Found";
            case 409: return "Conflict";
            default: return "Status";
        }
    }

    std::string token(const char* kind) { return std::string(kind) + "-" + std::to_string(++token_counter_); }

    // Called with mu_ held.
    FakeResponse issue_tokens(const Account& a) {
        const std::string access = token("access"), refresh = token("refresh");
        access_[access] = {a.id, std::chrono::steady_clock::now() + std::chrono::seconds(access_secs_)};
        refresh_[refresh] = {a.id, false};
        return json_reply(200, {{"access_token", access},
                                {"expires_in", access_secs_},
                                {"refresh_token", refresh},
                                {"user", {{"id", a.id}, {"email", a.email}}}});
    }

    static std::optional<std::string> text(const Json& body, const char* key) {
        if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
        return body[key].get<std::string>();
    }

    std::optional<FakeResponse> answer(const SeenRequest& r) {
        FakeHandler extra;
        {
            std::lock_guard lock(mu_);
            if (auto it = faults_.find(r.target); it != faults_.end() && !it->second.empty()) {
                FakeResponse f = std::move(it->second.front());
                it->second.pop_front();
                return f;
            }
            if (auto it = outages_.find(r.target); it != outages_.end()) return it->second;
            extra = extra_;
        }
        if (auto done = account_path(r)) return done;
        // The probes' device list comes before the account's own /account/* paths.
        if (auto done = probes_.answer(r, bearer_user(r))) return done;
        if (auto done = account_.answer(r)) return done;
        if (r.target.starts_with("/sync/") || r.target == "/account/devices/touch") {
            auto user = bearer_user(r);
            if (!user) return api_error(401, "access_expired", "token expired");
            if (auto done = sync_.answer(r, *user)) return done;
        }
        if (FakeRemoteFocus::handles(r.target)) return remote_focus_.answer(r, bearer_user(r));
        if (r.target.starts_with("/focus/")) {
            auto user = bearer_user(r);
            if (!user) return api_error(401, "access_expired", "token expired");
            if (auto done = focus_.answer(r, *user)) return probes_.add_listed(r, *user, std::move(*done));
        }
        if (extra) return extra(r);
        return std::nullopt;
    }

    std::optional<int64_t> bearer_user(const SeenRequest& r) {
        auto it = r.headers.find("authorization");
        if (it == r.headers.end() || !it->second.starts_with("Bearer ")) return std::nullopt;
        return user_of_access(it->second.substr(7));
    }

    std::optional<FakeResponse> account_path(const SeenRequest& r) {
        // Only sign-in paths here: a sync body is large, and parsed where it is answered.
        if (!r.target.starts_with("/auth/")) return std::nullopt;
        std::lock_guard lock(mu_);
        const Json body = Json::parse(r.body, nullptr, false);
        const bool post = r.method == "POST";
        if (r.target == "/auth/providers" && r.method == "GET") {
            if (!providers_) return api_error(404, "not_found", "no providers here");
            return json_reply(200, {{"providers", *providers_}});
        }
        if (r.target == "/auth/account" && r.method == "DELETE") {
            std::optional<int64_t> user;
            if (auto it = r.headers.find("authorization"); it != r.headers.end() && it->second.starts_with("Bearer "))
                if (auto a = access_.find(it->second.substr(7)); a != access_.end() &&
                                                                 std::chrono::steady_clock::now() < a->second.expires)
                    user = a->second.user;
            if (!user) return api_error(401, "access_expired", "token expired");
            for (auto it = accounts_.begin(); it != accounts_.end(); ++it)
                if (it->second.id == *user) {
                    if (text(body, "password") != it->second.password)
                        return api_error(401, "bad_credentials", "wrong password");
                    accounts_.erase(it);
                    return json_reply(200, Json::object());
                }
            return api_error(404, "no_user", "gone");
        }
        if (!post) return std::nullopt;
        if (r.target != "/auth/providers" && r.target.starts_with("/auth/") &&
            r.headers.count("content-type") && r.headers.at("content-type") != "application/json")
            return api_error(415, "unsupported_media_type", "json only");
        if (r.target == "/auth/register") {
            auto email = text(body, "email");
            auto password = text(body, "password");
            if (!email || !password) return api_error(400, "bad_request", "email and password");
            if (accounts_.count(*email)) return api_error(409, "email_taken", "taken");
            codes_[*email] = {std::to_string(100000 + ++token_counter_), *password, false, false};
            return json_reply(200, {{"email", *email}, {"expires_in", 600}});
        }
        if (r.target == "/auth/confirm") {
            auto email = text(body, "email");
            auto code = text(body, "code");
            auto password = text(body, "password");
            if (!email || !code || !password || !text(body, "device")) return api_error(400, "bad_request", "fields");
            auto it = codes_.find(*email);
            if (it == codes_.end() || it->second.reset || it->second.code != *code)
                return api_error(400, "bad_code", "wrong code");
            if (it->second.expired) return api_error(400, "code_expired", "expired");
            if (it->second.password != *password) return api_error(400, "password_mismatch", "mismatch");
            codes_.erase(it);
            Account a{next_user_++, *email, *password};
            accounts_[*email] = a;
            return issue_tokens(a);
        }
        if (r.target == "/auth/login") {
            auto email = text(body, "email");
            auto password = text(body, "password");
            if (!email || !password || !text(body, "device")) return api_error(400, "bad_request", "fields");
            auto it = accounts_.find(*email);
            if (it == accounts_.end() || it->second.password != *password)
                return api_error(401, "bad_credentials", "no such pair");
            return issue_tokens(it->second);
        }
        if (r.target == "/auth/password/request") {
            auto email = text(body, "email");
            if (!email) return api_error(400, "bad_request", "email");
            if (accounts_.count(*email)) codes_[*email] = {std::to_string(200000 + ++token_counter_), "", false, true};
            return json_reply(200, {{"sent", true}});
        }
        if (r.target == "/auth/password/reset") {
            auto email = text(body, "email");
            auto code = text(body, "code");
            auto password = text(body, "password");
            if (!email || !code || !password || !text(body, "device")) return api_error(400, "bad_request", "fields");
            auto it = codes_.find(*email);
            if (it == codes_.end() || !it->second.reset || it->second.code != *code)
                return api_error(400, "bad_code", "wrong code");
            if (it->second.expired) return api_error(400, "code_expired", "expired");
            codes_.erase(it);
            Account& a = accounts_[*email];
            a.password = *password;
            return issue_tokens(a);
        }
        if (r.target == "/auth/refresh") {
            auto refresh = text(body, "refresh_token");
            if (!refresh) return api_error(400, "bad_request", "refresh_token");
            auto it = refresh_.find(*refresh);
            if (it == refresh_.end()) return api_error(401, "unknown_token", "unknown");
            if (it->second.used) return api_error(401, "token_reused", "reused");
            it->second.used = true;
            for (auto& [email, a] : accounts_)
                if (a.id == it->second.user) return issue_tokens(a);
            return api_error(401, "no_user", "gone");
        }
        if (r.target == "/auth/logout") {
            if (auto refresh = text(body, "refresh_token")) refresh_.erase(*refresh);
            return json_reply(200, Json::object());
        }
        return std::nullopt;
    }

    std::mutex mu_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, Code> codes_;
    std::map<std::string, Access> access_;
    std::map<std::string, Refresh> refresh_;
    std::map<std::string, std::deque<FakeResponse>> faults_;
    std::map<std::string, FakeResponse> outages_;
    std::optional<std::vector<std::string>> providers_;
    FakeHandler extra_;
    FakeSync sync_;
    FakeAccount account_{[this](const SeenRequest& r) { return bearer_user(r); },
                         [this](const std::string& email) { return tokens_for(email); },
                         [this] { return server_.base_url(); }};
    FakeProbes probes_;
    FakeFocus focus_;
    FakeRemoteFocus remote_focus_;
    int64_t next_user_ = 41;
    int64_t token_counter_ = 0;
    int64_t access_secs_ = 900;
    FakeServer server_;  // last: stopped first, while the maps its handler reads still live
};

}  // namespace orvane::app::testing
