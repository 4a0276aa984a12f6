#include "app/cmd/timer.hpp"

#include <set>

#include "app/days/counting.hpp"
#include "app/days/limits.hpp"
#include "app/days/recorded.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/guests/guests.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/phone/phone_away.hpp"
#include "app/practice/meditation.hpp"
#include "app/shared_focus/shared_focus_conflict.hpp"
#include "app/shared_focus/shared_focus_send.hpp"
#include "app/timer/machine_profile.hpp"
#include "app/timer/timer.hpp"
#include "core/i18n.hpp"
#include "storage/game_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::cmd {
namespace {

core::UtcTime now_of(App& app) { return app.services().clock->now_utc(); }

std::string english_or(bool english, std::string_view russian) {
    return std::string(english ? lookup_english_message(russian).value_or(russian) : russian);
}

BodyResult timer_start(App& app, const Args& args) {
    auto state = lock_state(*app.state());
    const core::UtcTime now = now_of(app);
    if (auto refusal = detox_refusal(*state, now)) return std::unexpected(*refusal);
    core::Machine copy = state->machine;
    if (auto ok = leave_companion_mode(app, *state, now); !ok) return std::unexpected(ok.error());
    refresh_machine_settings(*state, now);
    const auto task = args.opt_i64("taskId");
    auto answer = run_timer_change(app, *state, now, [&](core::Machine& m) { return core::machine_start(m, now, task); });
    // A failed commit puts back the Machine as it was before leaving and refreshing too.
    if (!answer) state->machine = std::move(copy);
    return answer;
}

BodyResult timer_switch(App& app, const Args& args) {
    auto state = lock_state(*app.state());
    if (auto refusal = detox_refusal(*state, now_of(app))) return std::unexpected(*refusal);
    auto kind = parse_segment_kind(args.text("kind"), state->english);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == core::SegmentKind::custom && !state->machine.custom_segment.enabled)
        return std::unexpected(english_or(state->english, "Сначала включите свой отрезок в настройках"));
    const core::UtcTime now = now_of(app);
    core::Machine copy = state->machine;
    if (auto ok = leave_companion_mode(app, *state, now); !ok) return std::unexpected(ok.error());
    auto answer =
        run_timer_change(app, *state, now, [&](core::Machine& m) { return core::machine_switch(m, *kind, now); });
    if (!answer) state->machine = std::move(copy);
    return answer;
}

BodyResult timer_unplanned(App& app, const Args& args) {
    auto state = lock_state(*app.state());
    const bool en = state->english;
    if (auto refusal = detox_refusal(*state, now_of(app))) return std::unexpected(*refusal);
    // A practice would end as interrupted without its experience: it is finished first.
    if (state->live_practice) return std::unexpected(english_or(en, "Сначала завершите практику"));
    const core::TimerSnapshot snap = core::build_timer_snapshot(state->machine);
    if (snap.kind) return std::unexpected(english_or(en, "Сначала завершите текущий отрезок"));
    auto kind = parse_segment_kind(args.text("kind"), en);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == core::SegmentKind::custom)
        return std::unexpected(english_or(en, "Свой отрезок работает по заданной длительности"));
    if (*kind == core::SegmentKind::focus && snap.awaiting && *snap.awaiting != core::SegmentKind::focus)
        return std::unexpected(english_or(en, "Сначала пройдите запланированный перерыв"));
    const core::UtcTime now = now_of(app);
    const auto task = args.opt_i64("taskId");
    return run_timer_change(app, *state, now,
                            [&](core::Machine& m) { return core::machine_start_unplanned(m, *kind, now, task); });
}

BodyResult timer_snapshot(App& app, const Args&) {
    auto state = lock_state(*app.state());
    return timer_snapshot_value(core::build_timer_snapshot(state->machine));
}

BodyResult timer_pending(App& app, const Args&) {
    auto state = lock_state(*app.state());
    const core::Machine& m = state->machine;
    Json out = Json::object();
    if (m.current && !m.current->planned) {
        out["xp"] = 0;
        out["token"] = 0;
        out["chain"] = 0;
        out["mendable"] = false;
        out["visitor"] = "calm";
        return out;
    }
    const core::TimerSnapshot snap = core::build_timer_snapshot(m);
    int64_t xp = 0, token = 0;
    std::string visitor(fire::guest_mood_name(state->guest_fled ? fire::GuestMood::fled : fire::GuestMood::calm));
    if (m.current && m.current->kind == core::SegmentKind::focus) {
        const int64_t v = count_unassigned_violations(*state, m.current->started_at);
        const uint8_t every = m.durations.long_break_every;
        const bool completes_cycle = every != 0 && (snap.chain + 1) % every == 0 && !snap.chain_mended;
        xp = (v == 0 ? 15 : 10) + (completes_cycle ? 10 : 0);
        token = (v == 0 ? 1 : 0) + (completes_cycle && v == 0 && !state->cycle_violation ? 1 : 0);
        visitor = fire::guest_mood_name(fire::guest_mood(v, cooldown_done_since(*state, m.current->started_at)));
    }
    bool mendable = false;
    if (snap.chain != 0 && !snap.chain_mended && state->store &&
        game::can_mend_chain_today(*state->store, now_of(app))) {
        auto balance = storage::token_balance(*state->store);
        mendable = balance && *balance >= 2;
    }
    out["xp"] = xp;
    out["token"] = token;
    out["chain"] = snap.chain;
    out["mendable"] = mendable;
    out["visitor"] = visitor;
    return out;
}

BodyResult timer_correct(App& app, const Args& args) {
    auto state = lock_state(*app.state());
    auto starts = storage::correct_open_ended_group(*state->store, args.text("groupId"), args.u64("workedSecs"),
                                                    now_of(app));
    if (!starts)
        return std::unexpected(english_or(state->english, "Можно уменьшить время завершённого внепланового отрезка"));
    // Each touched day, the earliest first; a failed recount keeps the correction and answers.
    // A shortened group earns nothing new: the recounts' game news is dropped.
    storage::Store& store = *state->store;
    const uint32_t goal = stats::read_daily_goal(store);
    for (const core::Date day : distinct_days(*starts)) {
        auto r = stats::recount_day(store, day, goal, now_of(app));
        if (!r) return std::unexpected(r.error());
    }
    return Json(nullptr);
}

BodyResult timer_history(App& app, const Args& args) {
    auto state = lock_state(*app.state());
    auto h = storage::open_ended_group_history(*state->store, args.text("groupId"));
    if (!h) return std::unexpected(translate_message(state->english, h.error().text()));
    return Json::parse(h->dump());
}

BodyResult timer_resolve_conflict(App& app, const Args& args) {
    auto adopted = adopt_remote_machine(app, args.flag("keepLocal"));
    auto state = lock_state(*app.state());
    if (!adopted) return std::unexpected(english_or(state->english, adopted.error()));
    return timer_snapshot_value(core::build_timer_snapshot(state->machine));
}

// The seven actions of a running session: offered to the owner device first, else run here.
template <class Op>
BodyResult timer_action(App& app, std::string_view action, bool leave_companion, bool store_after, Op op) {
    auto offered = send_focus_action(app, std::nullopt, action, false);
    if (!offered) return std::unexpected(offered.error());
    auto state = lock_state(*app.state());
    if (*offered) return timer_snapshot_value(core::build_timer_snapshot(state->machine));
    const core::UtcTime now = now_of(app);
    core::Machine copy = state->machine;
    if (leave_companion)
        if (auto ok = leave_companion_mode(app, *state, now); !ok) return std::unexpected(ok.error());
    auto answer = run_timer_change(app, *state, now, [&](core::Machine& m) { return op(m, now); });
    if (!answer) {
        state->machine = std::move(copy);
        return answer;
    }
    if (store_after) persist_machine_or_log(*state);
    return answer;
}

std::string task_action(std::optional<int64_t> task) {
    return task ? "task:" + std::to_string(*task) : std::string("task:none");
}

}  // namespace

void register_timer_commands(Dispatcher& d) {
    d.register_body("timer_start", &timer_start);
    d.register_body("timer_switch", &timer_switch);
    d.register_body("timer_unplanned", &timer_unplanned);
    d.register_body("timer_snapshot", &timer_snapshot);
    d.register_body("timer_pending", &timer_pending);
    d.register_body("timer_correct", &timer_correct);
    d.register_body("timer_history", &timer_history);
    d.register_body("timer_resolve_conflict", &timer_resolve_conflict);
    d.register_body("timer_set_task", [](App& app, const Args& args) -> BodyResult {
        const auto task = args.opt_i64("taskId");
        return timer_action(app, task_action(task), false, false,
                            [&](core::Machine& m, core::UtcTime now) { return core::machine_set_task(m, task, now); });
    });
    d.register_body("timer_next", [](App& app, const Args&) -> BodyResult {
        // A short lock of its own: the offer to shared focus below never runs under it.
        {
            auto state = lock_state(*app.state());
            if (auto refusal = detox_refusal(*state, now_of(app))) return std::unexpected(*refusal);
        }
        // The owner knows one action for both: it skips to the next segment.
        return timer_action(app, "skip", true, false, [](core::Machine& m, core::UtcTime now) { return core::machine_next(m, now); });
    });
    d.register_body("timer_skip", [](App& app, const Args&) -> BodyResult {
        return timer_action(app, "skip", false, false, [](core::Machine& m, core::UtcTime now) { return core::machine_skip(m, now); });
    });
    d.register_body("timer_pause", [](App& app, const Args&) -> BodyResult {
        return timer_action(app, "pause", false, true, [](core::Machine& m, core::UtcTime now) { return core::machine_pause(m, now); });
    });
    d.register_body("timer_resume", [](App& app, const Args&) -> BodyResult {
        return timer_action(app, "resume", false, true, [](core::Machine& m, core::UtcTime now) {
            (void)core::machine_resume(m, now);
            return core::TimerEvents{};
        });
    });
    d.register_body("timer_stop", [](App& app, const Args&) -> BodyResult {
        return timer_action(app, "stop", false, false, [](core::Machine& m, core::UtcTime now) { return core::machine_stop(m, now); });
    });
    d.register_body("timer_finish", [](App& app, const Args&) -> BodyResult {
        return timer_action(app, "finish", false, false,
                            [](core::Machine& m, core::UtcTime now) { return core::machine_finish_open_ended(m, now); });
    });
    d.register_body("day_zone", [](App&, const Args&) -> BodyResult { return Json(day_zone_offset()); });
}

}  // namespace orvane::app::cmd
