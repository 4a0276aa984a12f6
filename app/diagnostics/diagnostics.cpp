#include "app/diagnostics/diagnostics.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/account/auth.hpp"
#include "app/dispatch/args.hpp"
#include "app/ground/app.hpp"
#include "app/ground/data_dir.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "app/shared_focus/remote_focus_ready.hpp"
#include "app/sync/sync_status.hpp"
#include "storage/workspace_repo.hpp"

namespace orvane::app {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kProbesPerState = 4;
constexpr milliseconds kProbeAnswerBound{4000};
constexpr milliseconds kCheckTokenBound{5000};
constexpr milliseconds kPollDeadline{6000};
constexpr milliseconds kPollPause{350};
constexpr std::string_view kInvalidRequest = "invalid diagnostic request";
constexpr std::string_view kAlreadyRunning = "diagnostic already running";
constexpr std::string_view kAccountChanged = "Аккаунт сменился. Откройте форму заново.";

ApiCall diagnostics_call(std::string method, std::string path, const std::string& token, const Json* body = nullptr,
                         const RoundCancel* until = nullptr) {
    ApiCall c;
    c.method = std::move(method);
    c.path = std::move(path);
    c.token = &token;
    c.body = body;
    c.limits = diagnostics_limits();
    if (until != nullptr) c.cancel = until->flag();
    return c;
}

// Raises a cancel mark when its time comes, unless it is dropped first: bounds a token wait and
// any request in flight to a deadline finer than the HTTP client's whole seconds.
class Alarm {
public:
    explicit Alarm(Steady::time_point at) : thread_([this, at] {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, at, [this] { return dropped_; })) mark_.cancel();
    }) {}
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    ~Alarm() {
        {
            std::lock_guard lock(mu_);
            dropped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    const RoundCancel& mark() const { return mark_; }
    bool rang() const { return mark_.cancelled(); }

private:
    RoundCancel mark_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool dropped_ = false;
    std::thread thread_;  // last: it reads the members above
};

// The token as access_token gives it, none when the alarm rang first.
std::optional<ApiResult<std::string>> token_before(Auth& auth, const std::filesystem::path& data_dir,
                                                   const std::string& base, const platform::Clock& clock,
                                                   const Alarm& alarm) {
    auto token = access_token(auth, data_dir, base, clock, &alarm.mark());
    if (!token && alarm.rang()) return std::nullopt;
    return token;
}

// ---- probes being answered, and the tasks answering them ----

std::mutex g_flight_mu;
std::set<std::string>& probes_in_flight() {
    static std::set<std::string> s;
    return s;
}

// The answer tasks run on threads of their own, off the dispatcher's pool, and are joined when
// their app goes.
struct ProbeTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};
std::mutex g_tasks_mu;
std::map<const App*, std::vector<ProbeTask>>& probe_tasks() {
    // Never destroyed: a task of an app that was not torn down must not end the process at exit.
    static auto* m = new std::map<const App*, std::vector<ProbeTask>>;
    return *m;
}

void post_probe_ack(App& app, const std::string& id, uint64_t generation, const Alarm& alarm) {
    Auth* auth = app.auth();
    if (auth == nullptr || session_generation(*auth) != generation || !is_signed_in(*auth)) return;
    auto base = api_base_url(app);
    if (!base) return;
    auto dir = data_dir(app, english_ui(app));
    if (!dir) return;
    // A failure here is silent: a probe answer never ends the session.
    auto token = token_before(*auth, *dir, *base, *app.services().clock, alarm);
    if (!token || !*token || alarm.rang()) return;
    if (session_generation(*auth) != generation) return;
    const Json body{{"id", id}};
    (void)send_api_text(auth->client(), *base, diagnostics_call("POST", "/account/probes/ack", **token, &body, &alarm.mark()));
}

void ack_probe_task(App& app, std::string id, uint64_t generation) {
    try {
        const Alarm alarm(Steady::now() + kProbeAnswerBound);
        post_probe_ack(app, id, generation, alarm);
    } catch (...) {
        // Nothing of an answer is reported.
    }
    std::lock_guard lock(g_flight_mu);
    probes_in_flight().erase(id);
}

void start_probe_task(App& app, std::string id, uint64_t generation) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&app, id = std::move(id), generation, finished] {
        ack_probe_task(app, id, generation);
        finished->store(true);
    });
    std::vector<ProbeTask> done;
    {
        std::lock_guard lock(g_tasks_mu);
        auto& list = probe_tasks()[&app];
        // Ended tasks are joined as new ones come, so the list stays as long as the work in hand.
        auto ended = std::stable_partition(list.begin(), list.end(), [](const ProbeTask& p) { return !p.finished->load(); });
        std::move(ended, list.end(), std::back_inserter(done));
        list.erase(ended, list.end());
        list.push_back({std::move(t), std::move(finished)});
    }
    for (auto& p : done) p.thread.join();
}

// ---- running checks ----

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
std::mutex g_checks_mu;
std::map<std::string, CancelFlag>& running_checks() {
    static std::map<std::string, CancelFlag> m;
    return m;
}

// Owns a registered check: removes the entry when the run ends, but only while it still holds
// this run's own flag.
class RunGuard {
public:
    RunGuard(std::string id, CancelFlag flag) : id_(std::move(id)), flag_(std::move(flag)) {}
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    ~RunGuard() {
        std::lock_guard lock(g_checks_mu);
        auto it = running_checks().find(id_);
        if (it != running_checks().end() && it->second == flag_) running_checks().erase(it);
    }

private:
    std::string id_;
    CancelFlag flag_;
};

// The report with its members in ascending key order, as the page and other tools expect it.
Json sorted(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& k : keys) out[k] = object.at(k);
    return out;
}

Json member_or_null(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

std::expected<Json, std::string> local_status(App& app) {
    auto status = sync_status_answer(app);
    if (!status) return std::unexpected(translate_message(app.english(), status.error()));
    return std::move(*status);
}

BodyResult check(App& app, const std::string& request_id, const std::optional<std::string>& target,
                 std::optional<uint64_t> generation) {
    if (!storage::is_valid_id(request_id)) return std::unexpected(std::string(kInvalidRequest));
    Auth* auth = app.auth();
    if (auth == nullptr) throw std::logic_error("the sign-in state is not set up");
    const uint64_t g = session_generation(*auth);
    if (!generation || *generation != g) return std::unexpected(message_in(app.english(), kAccountChanged));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(g_checks_mu);
        if (!running_checks().emplace(request_id, flag).second) return std::unexpected(std::string(kAlreadyRunning));
    }
    RunGuard guard(request_id, flag);
    const auto valid = [&] { return session_generation(*auth) == g && !flag->load(); };
    const Json cancelled{{"cancelled", true}};

    Json report = Json::object();
    report["request_id"] = request_id;
    report["version"] = std::string(kVersion);
    auto local = local_status(app);
    if (!local) return std::unexpected(local.error());
    report["local"] = std::move(*local);
    const bool signed_in = is_signed_in(*auth);
    report["signed_in"] = signed_in;
    report["server"] = "not_checked";
    report["peer"] = "not_checked";
    if (!signed_in) return sorted(report);

    const bool english = english_ui(app);
    auto base = api_base_url(app);
    if (!base) return std::unexpected(base.error());
    auto dir = data_dir(app, english);
    if (!dir) return std::unexpected(dir.error());
    std::optional<ApiResult<std::string>> token;
    {
        const Alarm alarm(Steady::now() + kCheckTokenBound);
        token = token_before(*auth, *dir, *base, *app.services().clock, alarm);
    }
    if (!token) {
        report["server"] = "timeout";
        return sorted(report);
    }
    if (!*token) {
        end_dead_session(app, token->error(), g);
        return std::unexpected(api_error_text(english, token->error()));
    }
    const std::string& bearer = **token;
    if (!valid()) return cancelled;

    const Steady::time_point t0 = Steady::now();
    auto devices = send_api(auth->client(), *base, diagnostics_call("GET", "/account/devices", bearer));
    if (!devices) {
        end_dead_session(app, devices.error(), g);
        report["server"] = "unavailable";
        return sorted(report);
    }
    report["server_ms"] = static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(Steady::now() - t0).count());
    report["server"] = "ready";
    if (!valid()) return cancelled;

    const Json* peer = choose_peer(*devices, target);
    if (peer == nullptr) {
        report["peer"] = "no_device";
        return sorted(report);
    }
    report["device"] = sorted(Json{{"name", member_or_null(*peer, "name")},
                                   {"platform", member_or_null(*peer, "platform")},
                                   {"last_seen", member_or_null(*peer, "last_seen")},
                                   {"last_sync", member_or_null(*peer, "last_sync")}});
    const Json probe{{"id", request_id}, {"target", peer->at("device_id")}};
    // A created probe's reply is not read: success is all it says.
    if (auto created = send_api_text(auth->client(), *base, diagnostics_call("POST", "/account/probes", bearer, &probe));
        !created) {
        end_dead_session(app, created.error(), g);
        report["peer"] = "probe_unavailable";
        return sorted(report);
    }

    const Steady::time_point deadline = Steady::now() + kPollDeadline;
    report["peer"] = "no_answer";
    const std::string status_path = "/account/probes/" + request_id;
    {
    // A poll still in flight at the deadline is cut there.
    const Alarm cut(deadline);
    while (Steady::now() < deadline && valid()) {
        auto status = send_api(auth->client(), *base, diagnostics_call("GET", status_path, bearer, nullptr, &cut.mark()));
        // A failed poll ends the check quietly: only the steps before it may end the session.
        if (!status) {
            report["peer"] = "connection_lost";
            break;
        }
        if (status->is_object() && status->value("confirmed", Json(false)) == Json(true)) {
            report["peer"] = "confirmed";
            report["peer_ms"] = member_or_null(*status, "confirmed_after_ms");
            break;
        }
        if (status->is_object() && status->value("expired", Json(false)) == Json(true)) break;
        std::this_thread::sleep_for(kPollPause);
    }
    }
    if (!valid()) return cancelled;

    if (auto ready = send_api(auth->client(), *base, diagnostics_call("GET", "/focus/ready", bearer)))
        if (auto background = read_readiness(dump_json(*ready))) report["background"] = write_readiness(*background);
    if (!valid()) return cancelled;

    auto fresh = local_status(app);
    if (!fresh) return std::unexpected(fresh.error());
    report["local"] = std::move(*fresh);
    return sorted(report);
}

BodyResult sync_diagnostics(App& app, const Args& args) {
    return run_sync_probe(app, args.text("action"), args.text("requestId"), args.opt_text("target"),
                          args.opt_u64("generation"));
}

}  // namespace

HttpLimits diagnostics_limits() {
    HttpLimits l;
    l.connect_secs = 3;
    l.total_secs = 4;
    l.max_body = 1u << 20;
    return l;
}

std::vector<std::string> probes_to_answer(const Json& state) {
    std::vector<std::string> out;
    if (!state.is_object()) return out;
    auto list = state.find("diagnostic_probes");
    if (list == state.end() || !list->is_array()) return out;
    size_t texts = 0;
    for (const Json& item : *list) {
        if (!item.is_string()) continue;
        if (++texts > kProbesPerState) break;
        if (storage::is_valid_id(item.get_ref<const std::string&>())) out.push_back(item.get<std::string>());
    }
    return out;
}

void ack_diagnostic_probes(App& app, const Json& state, uint64_t generation) {
    for (std::string& id : probes_to_answer(state)) {
        {
            std::lock_guard lock(g_flight_mu);
            if (!probes_in_flight().insert(id).second) continue;
        }
        start_probe_task(app, std::move(id), generation);
    }
}

void stop_probe_tasks(App& app) {
    std::vector<ProbeTask> tasks;
    {
        std::lock_guard lock(g_tasks_mu);
        auto it = probe_tasks().find(&app);
        if (it == probe_tasks().end()) return;
        tasks = std::move(it->second);
        probe_tasks().erase(it);
    }
    for (auto& t : tasks) t.thread.join();
}

const Json* choose_peer(const Json& devices, const std::optional<std::string>& target) {
    if (!devices.is_array()) return nullptr;
    for (const Json& d : devices) {
        if (!d.is_object()) continue;
        auto current = d.find("current");
        if (current != d.end() && *current == Json(true)) continue;
        auto id = d.find("device_id");
        if (id == d.end() || !id->is_string() || id->get_ref<const std::string&>().size() != 16) continue;
        if (target && id->get_ref<const std::string&>() != *target) continue;
        return &d;
    }
    return nullptr;
}

BodyResult run_sync_probe(App& app, std::string_view action, const std::string& request_id,
                          const std::optional<std::string>& target, std::optional<uint64_t> generation) {
    if (action == "check") return check(app, request_id, target, generation);
    if (action == "cancel") {
        std::lock_guard lock(g_checks_mu);
        if (auto it = running_checks().find(request_id); it != running_checks().end()) it->second->store(true);
        return Json(nullptr);
    }
    return std::unexpected(std::string(kInvalidRequest));
}

void register_diagnostics_commands(Dispatcher& d) { d.register_body("sync_diagnostics", &sync_diagnostics); }

}  // namespace orvane::app
