// The sync half of the fake service: per account, records kept by (table, device_id, local_id)
// with revisions; a push answered with receipts holding the canonical record (a stale base
// revision keeps the service's version and opens a conflict; a repeated mutation id gets its
// first receipt again); pulls served from the account's change log by an opaque cursor, in log
// order, which a test may rearrange; the conflict list; the device touch. Faults are scripted
// per request: missing, repeated or foreign receipts, another protocol, a cut page, an error
// code, and a hold that keeps a reply back until the test lets it go.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tests/support/fake_server.hpp"

namespace orvane::app::testing {

class FakeSync {
public:
    using Json = nlohmann::json;
    using Key = std::tuple<std::string, std::string, int64_t>;  // table, device id, local id

    enum class PushFault { none, drop_receipt, repeat_receipt, foreign_receipt, protocol_3 };

    struct Row {
        int64_t revision = 0;
        Json record;  // the VersionedRecord as served
    };

    ~FakeSync() { release_all(); }

    // ---- scripting ----
    void push_fault(PushFault f) {
        std::lock_guard lock(mu_);
        push_faults_.push_back(f);
    }
    void pull_protocol_once(int64_t protocol) {
        std::lock_guard lock(mu_);
        pull_protocols_.push_back(protocol);
    }
    // The next request whose path starts with `prefix` gets this answer.
    void fault_prefix(const std::string& prefix, FakeResponse response) {
        std::lock_guard lock(mu_);
        prefix_faults_.emplace_back(prefix, std::move(response));
    }
    // Requests whose path starts with `prefix` wait until release(); a held count shows them.
    void hold(const std::string& prefix) {
        std::lock_guard lock(mu_);
        holds_.insert(prefix);
    }
    void release_all() {
        {
            std::lock_guard lock(mu_);
            holds_.clear();
        }
        cv_.notify_all();
    }
    int held_now() {
        std::lock_guard lock(mu_);
        return held_;
    }
    void set_page_size(size_t n) {
        std::lock_guard lock(mu_);
        page_size_ = n;
    }
    // The account's change log rearranged, for instance children before parents.
    void put_table_first(int64_t user, const std::string& table) {
        std::lock_guard lock(mu_);
        auto& log = accounts_[user].log;
        std::stable_partition(log.begin(), log.end(), [&](const Key& k) { return std::get<0>(k) == table; });
    }
    std::map<Key, Row> rows(int64_t user) {
        std::lock_guard lock(mu_);
        return accounts_[user].rows;
    }
    size_t conflict_count(int64_t user) {
        std::lock_guard lock(mu_);
        return accounts_[user].conflicts.size();
    }
    // A conflict as the service lists it ({"id", "revision", ...}).
    void add_conflict(int64_t user, Json conflict) {
        std::lock_guard lock(mu_);
        accounts_[user].conflicts.push_back(std::move(conflict));
    }
    std::vector<Json> touches() {
        std::lock_guard lock(mu_);
        return touches_;
    }

    // ---- serving ----
    // `user` is the account the bearer token belongs to (checked by the caller).
    std::optional<FakeResponse> answer(const SeenRequest& r, int64_t user) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        std::unique_lock lock(mu_);
        for (auto it = prefix_faults_.begin(); it != prefix_faults_.end(); ++it)
            if (r.target.starts_with(it->first)) {
                FakeResponse f = std::move(it->second);
                prefix_faults_.erase(it);
                return f;
            }
        const auto held = [&] {
            for (const std::string& p : holds_)
                if (r.target.starts_with(p)) return true;
            return false;
        };
        if (held()) {
            ++held_;
            cv_.wait(lock, [&] { return !held(); });
            --held_;
        }
        Account& a = accounts_[user];
        if (path == "/sync/v2/push" && r.method == "POST") return push(a, r);
        if (path == "/sync/v2/pull" && r.method == "GET") return pull(a, r);
        if (path == "/sync/conflicts" && r.method == "GET") return reply(200, Json(a.conflicts));
        if (path.starts_with("/sync/conflicts/") && path.ends_with("/resolve") && r.method == "POST") return resolve(a, r);
        if (path == "/account/devices/touch" && r.method == "POST") {
            touches_.push_back(Json::parse(r.body, nullptr, false));
            return reply(200, Json::object());
        }
        return std::nullopt;
    }

private:
    struct Account {
        std::map<Key, Row> rows;
        std::vector<Key> log;
        std::map<std::string, Json> receipts;  // by mutation id
        std::vector<Json> conflicts;
    };

    static FakeResponse reply(int status, const Json& body) {
        FakeResponse r;
        r.status = status;
        r.reason = status == 200 ? "OK" : "Bad Request";
        r.body = body.dump();
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }
    static FakeResponse bad(const std::string& why) {
        return reply(400, {{"error", "bad_request"}, {"message", why}});
    }

    FakeResponse push(Account& a, const SeenRequest& r) {
        Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || body.value("protocol", 0) != 2 || !body.contains("records") || !body["records"].is_array())
            return bad("push envelope");
        Json receipts = Json::array();
        for (Json& p : body["records"]) {
            if (!p.is_object() || !p.contains("mutation_id") || !p["payload"].is_string()) return bad("push record");
            std::string mid = p["mutation_id"].get<std::string>();
            if (auto seen = a.receipts.find(mid); seen != a.receipts.end()) {
                receipts.push_back(seen->second);
                continue;
            }
            const Key key{p["table_name"].get<std::string>(), p["device_id"].get<std::string>(),
                          p["local_id"].get<int64_t>()};
            Json conflict_ids = Json::array();
            auto it = a.rows.find(key);
            const int64_t base = p["base_revision"].get<int64_t>();
            if (it != a.rows.end() && base != it->second.revision) {
                // A stale edit: the service keeps its version and opens a conflict.
                const int64_t id = static_cast<int64_t>(a.conflicts.size()) + 1;
                a.conflicts.push_back({{"id", id}, {"table_name", std::get<0>(key)}, {"device_id", std::get<1>(key)},
                                       {"local_id", std::get<2>(key)}, {"fields", {"$record"}},
                                       {"incoming", p["payload"]}, {"current", it->second.record["payload"]},
                                       {"revision", it->second.revision}, {"created_at", "2026-01-01T00:00:00Z"}});
                conflict_ids.push_back(id);
            } else {
                if (it == a.rows.end()) it = a.rows.emplace(key, Row{}).first;
                Row& row = it->second;
                ++row.revision;
                // The request's members move into the kept record: a full-size exchange sends
                // thousands, and the fake should not be what the benchmark measures.
                row.record = {{"revision", row.revision},          {"table_name", std::move(p["table_name"])},
                              {"device_id", std::move(p["device_id"])}, {"local_id", std::move(p["local_id"])},
                              {"updated_at", std::move(p["updated_at"])}, {"payload", std::move(p["payload"])},
                              {"disposable", std::move(p["disposable"])}};
                a.log.push_back(key);
            }
            Json receipt = {{"mutation_id", mid}, {"canonical", it->second.record},
                            {"conflict_ids", std::move(conflict_ids)}};
            receipts.push_back(receipt);
            a.receipts.emplace(std::move(mid), std::move(receipt));
        }
        Json out = {{"protocol", 2}, {"receipts", std::move(receipts)}};
        if (!push_faults_.empty()) {
            const PushFault f = push_faults_.front();
            push_faults_.pop_front();
            auto& list = out["receipts"];
            if (f == PushFault::drop_receipt && !list.empty()) list.erase(list.size() - 1);
            if (f == PushFault::repeat_receipt && !list.empty()) list.push_back(list[0]);
            if (f == PushFault::foreign_receipt && !list.empty()) list[0]["mutation_id"] = "someone:else:1";
            if (f == PushFault::protocol_3) out["protocol"] = 3;
        }
        return reply(200, out);
    }

    // {"keep_incoming": bool, "revision": n}: the revision must be the service's current one.
    FakeResponse resolve(Account& a, const SeenRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("keep_incoming") || !body["keep_incoming"].is_boolean() ||
            !body.contains("revision") || !body["revision"].is_number_integer())
            return bad("resolve body");
        const std::string digits = r.target.substr(16, r.target.size() - 16 - 8);
        for (auto it = a.conflicts.begin(); it != a.conflicts.end(); ++it)
            if (std::to_string((*it)["id"].get<int64_t>()) == digits) {
                if ((*it)["revision"] != body["revision"]) return reply(409, {{"error", "stale"}, {"message", "revision"}});
                a.conflicts.erase(it);
                return reply(200, {{"resolved", true}, {"keep_incoming", body["keep_incoming"]}});
            }
        return reply(404, {{"error", "not_found"}, {"message", "no such conflict"}});
    }

    FakeResponse pull(Account& a, const SeenRequest& r) {
        size_t from = 0;
        if (auto at = r.target.find("since="); at != std::string::npos) {
            const std::string cursor = r.target.substr(at + 6, r.target.find('&', at) - at - 6);
            if (!cursor.empty()) {
                if (cursor[0] != 'c') return bad("cursor");
                from = std::stoul(cursor.substr(1));
            }
        }
        size_t limit = 500;
        if (auto at = r.target.find("limit="); at != std::string::npos) limit = std::stoul(r.target.substr(at + 6));
        limit = std::min(limit, page_size_);
        // The page is written record by record from the kept values, without a copy of each.
        std::string records;
        size_t next = from, count = 0;
        for (; next < a.log.size() && count < limit; ++next, ++count) {
            records += count == 0 ? "" : ",";
            records += a.rows[a.log[next]].record.dump();
        }
        int64_t protocol = 2;
        if (!pull_protocols_.empty()) {
            protocol = pull_protocols_.front();
            pull_protocols_.pop_front();
        }
        FakeResponse page = reply(200, Json::object());
        page.body = "{\"cursor\":" + Json("c" + std::to_string(next)).dump() + ",\"protocol\":" + std::to_string(protocol) +
                    ",\"records\":[" + records + "]}";
        return page;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int64_t, Account> accounts_;
    std::deque<PushFault> push_faults_;
    std::deque<int64_t> pull_protocols_;
    std::vector<std::pair<std::string, FakeResponse>> prefix_faults_;
    std::set<std::string> holds_;
    int held_ = 0;
    size_t page_size_ = 500;
    std::vector<Json> touches_;
};

}  // namespace orvane::app::testing
