#include "app/watcher/watcher.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "app/days/counting.hpp"
#include "app/days/limits.hpp"
#include "app/enforcement/activity.hpp"
#include "app/enforcement/enforcement.hpp"
#include "app/enforcement/foreground.hpp"
#include "app/enforcement/overlay.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/log_line.hpp"
#include "app/guests/guests.hpp"
#include "app/notices/notices_changed.hpp"
#include "app/practice/meditation.hpp"
#include "app/timer/timer.hpp"
#include "app/update/launch_notices.hpp"
#include "app/windows/mini.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/rules.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

// One running watcher per application; exit raises `stop` and waits while `ticking`.
struct WatcherControl {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    bool ticking = false;
};

std::mutex g_controls_mu;
std::map<const App*, std::shared_ptr<WatcherControl>>& controls() {
    static std::map<const App*, std::shared_ptr<WatcherControl>> m;
    return m;
}

uint32_t local_minute_of(core::UtcTime now) {
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<uint32_t>(local.tm_hour * 60 + local.tm_min);
}



bool custom_in_force(const core::Machine& m) {
    if (m.current) return m.current->kind == core::SegmentKind::custom;
    return m.awaiting == core::SegmentKind::custom;
}

std::optional<core::SegmentKind> finished_kind(const core::TimerEvents& batch) {
    for (const auto& e : batch)
        if (const auto* c = std::get_if<core::SegmentClosed>(&e); c && c->outcome == core::SegmentOutcome::completed)
            return c->kind;
    return std::nullopt;
}

std::optional<notices::SleptStop> slept_stop(const std::optional<SleepMark>& mark) {
    if (!mark) return std::nullopt;
    return notices::SleptStop{mark->session_ended ? std::nullopt : mark->gap_closed};
}

std::string file_name(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool slept_since(const std::optional<core::UtcTime>& previous, core::UtcTime now) {
    return previous && now.secs >= previous->secs && core::whole_secs_between(*previous, now) >= static_cast<int64_t>(core::kGapSecs);
}

std::optional<SleepMark> sleep_mark(const core::TimerEvents& batch, bool slept, const core::TimerSnapshot& before) {
    for (const auto& e : batch)
        if (const auto* c = std::get_if<core::SegmentClosed>(&e); c && c->outcome == core::SegmentOutcome::system_sleep)
            return SleepMark{c->kind, false};
    if (batch.empty() || !slept || !before.active || !before.awaiting) return std::nullopt;
    for (const auto& e : batch)
        if (std::holds_alternative<core::SessionEnded>(e)) return SleepMark{std::nullopt, true};
    return std::nullopt;
}

std::string trace_line(core::UtcTime now, bool active, const core::ActivitySample& target,
                       const std::vector<core::EnforcementAction>& actions) {
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &utc);
    std::string line = "[trace ";
    line += clock;
    line += "] сессия=";
    line += active ? "true" : "false";
    line += " окно=";
    line += target.exe_path ? file_name(*target.exe_path) : "—";
    line += " сайт=";
    line += target.url_host ? *target.url_host : (target.address_unread ? "адрес не прочитан" : "—");
    line += " fullscreen=";
    line += target.busy ? "true" : "false";
    line += " → [";
    for (size_t i = 0; i < actions.size(); ++i) {
        if (i != 0) line += ", ";
        line += core::enforcement_action_name(actions[i].kind);
    }
    line += "]\n";
    return line;
}

WatcherMemory start_watcher_memory(App& app, platform::Foreground& foreground) {
    WatcherMemory memory;
    memory.trace = std::getenv("ORVANE_TRACE") != nullptr;
    if (SharedState* shared = app.state()) {
        auto state = lock_state(*shared);
        launch_notices(*state, kVersion, day_of(app.services().clock->now_utc()));
    }
    foreground.start();
    memory.addresses = foreground.init_address_reader();
    if (!memory.addresses) std::cerr << "AT-SPI недоступен: адреса сайтов читаться не будут\n";
    for (const std::string& line : foreground.limits()) std::cerr << line << '\n';
    if (SharedState* shared = app.state()) {
        auto state = lock_state(*shared);
        if (auto command = foreground.setup_command()) {
            state->pending_notices.push_back(desktop_setup_notice(state->english, *command));
            memory.setup_notice = true;
        } else if (state->store) {
            // An earlier run's, where nothing is left to set up.
            (void)storage::clear_notifications_of_kind(*state->store, "desktop_setup", app.services().clock->now_utc());
        }
    }
    if (auto keys = start_desktop_shortcuts(); !keys) std::cerr << "Desktop shortcut restriction unavailable: " << keys.error() << '\n';
    return memory;
}

void watcher_tick(App& app, platform::Foreground& foreground, WatcherMemory& memory) {
    SharedState* shared = app.state();
    if (shared == nullptr) return;
    const core::UtcTime now = app.services().clock->now_utc();
    // No lock while the window system is asked.
    const ForegroundSnapshot snapshot = sample_foreground(foreground, memory.addresses);
    const std::optional<std::string> setup = foreground.setup_command();
    if (!memory.setup_notice && setup) {
        // The reader's source went away where the user must act.
        memory.setup_notice = true;
        auto state = lock_state(*shared);
        state->pending_notices.push_back(desktop_setup_notice(state->english, *setup));
    } else if (memory.setup_notice && !setup) {
        memory.setup_notice = false;
        {
            auto state = lock_state(*shared);
            std::erase_if(state->pending_notices, [](const Notice& n) { return n.kind == "desktop_setup"; });
            if (state->store) (void)storage::clear_notifications_of_kind(*state->store, "desktop_setup", now);
        }
        emit_notifications_changed(app);
    }
    const bool away = !snapshot.flyout && snapshot.exe_path && !core::is_own_process(*snapshot.exe_path);
    const uint32_t minute = local_minute_of(now);
    const bool slept = slept_since(memory.previous_tick, now);

    bool english = false;
    bool meditation_changed = false;
    core::TimerSnapshot snap;
    std::vector<core::EnforcementAction> actions;
    notices::PassNotices pass;
    {
        auto state = lock_state(*shared);
        english = state->english;
        game::refresh_long_hold(*state, now);
        // The days not yet counted are closed, and the morning's notices queued, before anything
        // of this pass moves the timer.
        watcher_day_step(*state, memory.gate, now, snapshot.idle_secs);
        finish_due_practice(*state, now, away);
        if (auto ok = run_focus_after_breathing(app, *state, now); !ok)
            log_line("фокус после дыхания не начат: ", ok.error());

        const core::TimerSnapshot before = core::build_timer_snapshot(state->machine);
        core::TimerEvents batch;
        if (auto ok = advance_timer(app, *state, now, &batch); !ok) log_line("не удалось записать отрезок: ", ok.error());
        if (auto error = fire::record_guest_visit(*state, now)) log_line("гость не записан: ", *error);

        snap = core::build_timer_snapshot(state->machine);
        set_virtual_desktop_block(snap.active && snap.kind == core::SegmentKind::focus);
        const core::ActivityContext context =
            core::activity_context_from_timer(state->segment_serial, snap.paused, snap.active);
        core::ActivitySample sample = make_activity_sample(snapshot, context);
        if (auto error = record_activity(*state, now, sample)) log_line("не удалось записать активность: ", *error);

        // The decision: a custom segment judges only by its own block lists.
        const bool active = state->machine.session_active;
        core::RuleSet custom_rules;
        const core::RuleSet* rules = &state->rules;
        bool break_rules = false;
        if (active && custom_in_force(state->machine)) {
            const auto& seg = state->machine.custom_segment;
            custom_rules = core::compile_rules_enabled(seg.blocked_sites, seg.blocked_apps);
            rules = &custom_rules;
            if (sample.exe_path &&
                !core::match_target_loose(custom_rules, core::ActivityTarget{core::TargetKind::app, *sample.exe_path}, now)) {
                sample.url_host.reset();
                sample.address_unread = false;
            }
        } else {
            const auto& m = state->machine;
            break_rules = active && (!m.current || m.current->kind != core::SegmentKind::focus);
        }
        actions = core::enforcement_round(state->enforcement, now, active, sample, *rules, break_rules);
        if (memory.trace) std::cerr << trace_line(now, active, sample, actions);

        for (const auto& a : actions) {
            if (a.kind != core::EnforcementActionKind::record || !a.target) continue;
            if (auto error = record_violation(*state, now, *a.target, sample.busy ? "sound" : "returned")) {
                log_line("не удалось записать нарушение: ", *error);
                break;
            }
        }
        const notices::PassFacts facts{now, minute, snapshot.idle_secs, finished_kind(batch),
                                       slept_stop(sleep_mark(batch, slept, before))};
        pass = notices::gather_pass_notices(*state, memory.notices, facts);
        meditation_changed = std::exchange(state->meditation_changed, false);
    }

    if (!actions.empty()) {
        std::optional<std::string> title;
        {
            auto state = lock_state(*shared);
            title = running_task_title(*state);
        }
        run_enforcement_actions(app, english, actions, title);
    }
    keep_overlay_on_top(app);

    // The application brought its own main window up for a break: no move to the mini window.
    const bool skip = opened_for_break().exchange(false);
    if (!skip && !memory.previous_away && away && snap.active) {
        bool on = true;
        {
            auto state = lock_state(*shared);
            if (state->store)
                if (auto v = storage::get_setting(*state->store, "mini_on_leave"); v && *v) on = **v != "off";
        }
        if (on) main_to_mini(app);
    }

    // A tick that only moved the clock on may wait in a hidden window until it is shown.
    core::TimerSnapshot state_only = snap;
    state_only.elapsed_secs = 0;
    state_only.remaining_secs = 0;
    state_only.hold_secs = 0;
    if (state_only.chain_hold_secs) state_only.chain_hold_secs = 0;
    // Once a second: the snapshot's text goes out as written, never through a JSON value.
    if (memory.previous_snapshot == state_only)
        app.events().emit_all_clock_only("timer:snapshot", timer_snapshot_text(snap));
    else
        app.events().emit_all("timer:snapshot", timer_snapshot_text(snap));
    memory.previous_snapshot = std::move(state_only);
    if (meditation_changed) app.events().emit_all("meditation:changed", Json());
    notices::show_pass_notices(app, std::move(pass));
    memory.previous_away = away;
    memory.previous_tick = now;
}

std::expected<void, std::string> start_watcher(App& app, platform::Foreground& foreground) {
    auto control = std::make_shared<WatcherControl>();
    // The thread's start-up uses the application as a tick does, so the exit waits for it too: a
    // program that quits at once went away under it.
    control->ticking = true;
    {
        std::lock_guard lock(g_controls_mu);
        controls()[&app] = control;
    }
    // Signals are the hosts' to take (SIGTERM runs the exit routine): the thread starts with all
    // of them blocked, so none is ever delivered to it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    struct Restore {
        sigset_t* old;
        ~Restore() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
    } restore{&old};
    try {
        std::thread([&app, &foreground, control] {
            std::optional<WatcherMemory> memory;
            {
                std::unique_lock lock(control->mu);
                if (!control->stop) {
                    lock.unlock();
                    memory.emplace(start_watcher_memory(app, foreground));
                    lock.lock();
                }
                if (control->stop) memory.reset();
                control->ticking = false;
                control->cv.notify_all();
                if (!memory) return;
            }
            for (;;) {
                std::unique_lock lock(control->mu);
                control->cv.wait_for(lock, std::chrono::seconds(1), [&] { return control->stop; });
                if (control->stop) return;
                control->ticking = true;
                lock.unlock();
                watcher_tick(app, foreground, *memory);
                lock.lock();
                control->ticking = false;
                control->cv.notify_all();
            }
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard lock(g_controls_mu);
        controls().erase(&app);
        return std::unexpected(std::string("поток наблюдателя не запущен: ") + e.what());
    }
    return {};
}

// The exit's step and the application's last word: no tick runs after this returns.
void stop_watcher(App& app) {
    std::shared_ptr<WatcherControl> control;
    {
        std::lock_guard lock(g_controls_mu);
        auto it = controls().find(&app);
        if (it == controls().end()) return;
        control = it->second;
        controls().erase(it);
    }
    std::unique_lock lock(control->mu);
    control->stop = true;
    control->cv.notify_all();
    control->cv.wait(lock, [&] { return !control->ticking; });
}

}  // namespace orvane::app
