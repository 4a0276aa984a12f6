#include "app/shared_focus/shared_focus.hpp"

#include <signal.h>

#include <cstdio>
#include <map>
#include <thread>
#include <utility>

#include "app/ground/app.hpp"
#include "app/shared_focus/shared_focus_pull.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

// ---- the record, the wake, the channel ----

SharedFocusGuard lock_shared_focus() {
    static std::mutex mu;
    static SharedFocusState state;
    return SharedFocusGuard(mu, state);
}

void FocusWake::fire() {
    {
        std::lock_guard lock(mu_);
        permit_ = true;
    }
    cv_.notify_all();
}

void FocusWake::wait(std::optional<std::chrono::milliseconds> timeout, const std::atomic<bool>& stop) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return permit_ || stop.load(); };
    if (timeout) cv_.wait_for(lock, *timeout, ready);
    else cv_.wait(lock, ready);
    permit_ = false;
}

void FocusWake::interrupt() {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
}

bool FocusWake::permit_waiting() {
    std::lock_guard lock(mu_);
    return permit_;
}

FocusWake& focus_wake() {
    static FocusWake wake;
    return wake;
}

void PullContextChannel::publish(PullContext context) {
    {
        std::lock_guard lock(mu_);
        value_ = std::move(context);
        ++version_;
    }
    cv_.notify_all();
}

void PullContextChannel::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

std::optional<PullContext> PullContextChannel::next(uint64_t& seen) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || (value_ && version_ != seen); });
    if (closed_) return std::nullopt;
    seen = version_;
    return value_;
}

std::optional<PullContext> PullContextChannel::latest() {
    std::lock_guard lock(mu_);
    return value_;
}

// ---- the local payload and its publication ----

namespace {

void put_time(std::string& out, const std::optional<core::UtcTime>& t) {
    if (!t) {
        out += "null";
        return;
    }
    out += '"';
    out += core::format_log_time(*t, core::TimeSuffix::Z);
    out += '"';
}

void put_kind(std::string& out, const std::optional<core::SegmentKind>& k) {
    if (!k) {
        out += "null";
        return;
    }
    out += '"';
    out += core::write_segment_kind(*k);
    out += '"';
}

void put_profile(std::string& out, const std::optional<core::TimerProfile>& p) {
    if (!p) out += "null";
    else core::write_timer_profile(out, *p);
}

}  // namespace

std::string local_shared_payload(const core::Machine& machine) {
    const core::TimerSnapshot snap = core::build_timer_snapshot(machine);
    std::string out;
    out.reserve(256);
    out += '[';
    put_kind(out, snap.kind);
    out += ',';
    put_kind(out, snap.awaiting);
    out += snap.paused ? ",true," : ",false,";
    if (snap.task_id) out += std::to_string(*snap.task_id);
    else out += "null";
    out += snap.mode == core::SegmentMode::open_ended ? ",\"open_ended\"," : ",\"scheduled\",";
    put_time(out, machine.current ? std::optional<core::UtcTime>(machine.current->started_at) : std::nullopt);
    out += ',';
    put_time(out, core::segment_end_time(machine));
    out += ',';
    core::write_custom_segment(out, machine.custom_segment);
    out += ',';
    put_profile(out, machine.timer_profile);
    out += ',';
    put_profile(out, machine.pending_profile);
    out += ']';
    return out;
}

void publish_focus_snapshot(AppState& state) {
    if (applying_remote.load()) return;
    if (state.machine.companion) return;
    bool enabled = true;
    if (state.store)
        if (auto v = storage::get_setting(*state.store, "start_mobile_focus"); v && *v) enabled = **v != "off";
    bool woke = false;
    {
        auto shared = lock_shared_focus();
        if (!enabled && !shared->owner) return;
        // An owner publishes its idle timer too; anybody else only a running one.
        if (!state.machine.current && !shared->owner) return;
        std::string text = local_shared_payload(state.machine);
        if (text != shared->published_payload) {
            shared->published_payload = std::move(text);
            push_pending.store(true);
            woke = true;
        }
    }
    if (woke) focus_wake().fire();
}

void publish_focus_after_commit(App&, AppState& state, const core::TimerEvents&) { publish_focus_snapshot(state); }

void reset_shared_focus() {
    {
        auto shared = lock_shared_focus();
        *shared = SharedFocusState{};
    }
    push_pending.store(false);
    focus_wake().fire();
}

// ---- the two tasks ----

namespace {

struct FocusTasks {
    std::atomic<bool> stop{false};
    std::shared_ptr<PullContextChannel> contexts = std::make_shared<PullContextChannel>();
    std::thread replay, loop;
};

std::mutex g_tasks_mu;
std::map<App*, std::shared_ptr<FocusTasks>>& tasks_of() {
    static std::map<App*, std::shared_ptr<FocusTasks>> m;
    return m;
}

}  // namespace

void start_shared_focus(App& app) {
    auto tasks = std::make_shared<FocusTasks>();
    {
        std::lock_guard lock(g_tasks_mu);
        if (tasks_of().contains(&app)) return;
        tasks_of()[&app] = tasks;
    }
    // Signals are the hosts' to take: the threads start with all of them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        tasks->replay =
            std::thread([&app, contexts = tasks->contexts, t = tasks.get()] { focus_request_loop(app, contexts, &t->stop); });
        tasks->loop = std::thread([&app, t = tasks.get()] { focus_state_loop(app, *t->contexts, t->stop); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "общий фокус: поток не запущен: %s\n", e.what());
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop_shared_focus(App& app) {
    std::shared_ptr<FocusTasks> tasks;
    {
        std::lock_guard lock(g_tasks_mu);
        auto it = tasks_of().find(&app);
        if (it == tasks_of().end()) return;
        tasks = it->second;
        tasks_of().erase(it);
    }
    tasks->stop.store(true);
    focus_wake().interrupt();
    if (tasks->loop.joinable()) tasks->loop.join();
    // The publishing end goes with the loop.
    tasks->contexts->close();
    if (tasks->replay.joinable()) tasks->replay.join();
}

}  // namespace orvane::app
