#include "app/timer/timer.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/days/counting.hpp"
#include "app/days/limits.hpp"
#include "app/enforcement/activity.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/enforcement/overlay.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/log_line.hpp"
#include "app/guests/guests.hpp"
#include "app/i18n/messages.hpp"
#include "app/practice/meditation.hpp"
#include "app/settings/settings_read.hpp"
#include "app/timer/scheduler.hpp"
#include "app/windows/handover.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/activity_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/violations_repo.hpp"

namespace orvane::app {

namespace {

template <class R>
TimerStatus as_status(const R& r) {
    if (!r) return std::unexpected(r.error().text());
    return {};
}

// Recounts the day of each instant and, after it when it is another, today: a focus that ran
// across midnight is paid on the day it ended. Each day once, in that order; their news joins
// the pending news. A failure is only logged: the recording stands and the next day is counted.
void recompute_days_logged(AppState& state, const std::vector<core::UtcTime>& instants, core::UtcTime now) {
    if (instants.empty()) return;
    storage::Store& store = *state.store;
    const uint32_t goal = stats::read_daily_goal(store);
    const core::Date current = day_of(now);
    std::vector<core::Date> days;
    for (const core::UtcTime t : instants)
        for (const core::Date d : {day_of(t), current})
            if (std::find(days.begin(), days.end(), d) == days.end()) days.push_back(d);
    for (const core::Date date : days) {
        auto r = stats::recount_day(store, date, goal, now);
        if (!r) {
            log_line("не удалось пересчитать день " + core::format_date(date) + ": ", r.error());
            continue;
        }
        stats::merge_day_news(state.pending_news, std::move(r->news));
    }
}

// The chain numbers of the batch's completed focus segments, in order.
std::vector<uint32_t> chain_positions(const core::TimerEvents& batch, uint32_t base) {
    std::vector<uint32_t> out;
    uint32_t current = base;
    for (const auto& e : batch) {
        if (const auto* c = std::get_if<core::SegmentClosed>(&e);
            c && c->outcome == core::SegmentOutcome::completed && c->kind == core::SegmentKind::focus) {
            out.push_back(current++);
        } else if (const auto* cy = std::get_if<core::CycleCompleted>(&e)) {
            current = cy->chain;
        }
    }
    return out;
}

bool is_open_ended(const core::Machine& m) { return m.current && !m.current->planned; }

// The writes of one recording; the caller holds the savepoint around them.
struct Recorder {
    AppState& state;
    storage::Store& store;
    core::UtcTime now;
    bool companion;
    std::vector<uint32_t> positions;
    size_t next_position = 0;
    std::optional<core::UtcTime> boundary;
    std::vector<core::UtcTime> recount;

    core::UtcTime boundary_for_start() const {
        if (boundary) return *boundary;
        if (state.machine.current) return state.machine.current->started_at;
        return now;
    }

    TimerStatus attach_evidence(int64_t id, core::UtcTime from, core::UtcTime to) {
        if (auto r = storage::attach_violations_to_segment(store, id, from, to); !r) return std::unexpected(r.error().text());
        if (auto r = storage::attach_activity_to_segment(store, id, from, to); !r) return std::unexpected(r.error().text());
        return {};
    }

    TimerStatus started(const core::SegmentStarted& s) {
        if (s.kind == core::SegmentKind::focus) {
            fire::reset_fire(state);
            core::clear_timed_passes(state.rules);
        }
        state.segment_serial = ++state.segment_counter;
        core::clear_enforcement_targets(state.enforcement);
        if (s.kind == core::SegmentKind::break_short || s.kind == core::SegmentKind::break_long)
            parked_notes_notice(state, now);
        return {};
    }

    TimerStatus rewards(int64_t id, const core::SegmentClosed& c) {
        auto v = store.query_value<int64_t>("SELECT count(*) FROM violations WHERE segment_id = ?1", id);
        if (!v) return std::unexpected(v.error().text());
        const int64_t violations = v->value_or(0);
        if (violations > 0) state.cycle_violation = true;
        if (auto ok = storage::insert_xp_event(store, c.ended_at, violations == 0 ? 15 : 10, "focus", id); !ok)
            return std::unexpected(ok.error().text());
        // Today's limits, not the segment's day: a pending boost is spent by the next clean focus.
        auto limits = game::read_game_limits(store, day_of(now));
        if (!limits) return std::unexpected(limits.error());
        if (violations == 0) {
            int64_t boost = 15;
            if (limits->xp_boost) {
                if (auto ok = storage::insert_xp_event(store, c.ended_at, 15, "xp_boost", id); !ok)
                    return std::unexpected(ok.error().text());
                if (auto ok = storage::set_setting(store, "xp_boost_pending", "0"); !ok)
                    return std::unexpected(ok.error().text());
                boost = 30;
            }
            if (game::is_boost_pending(store)) {
                if (auto ok = storage::insert_xp_event(store, c.ended_at, boost, "boost", id); !ok)
                    return std::unexpected(ok.error().text());
                if (auto ok = storage::set_setting(store, "boost_pending", "0"); !ok)
                    return std::unexpected(ok.error().text());
            }
            int64_t tokens = 1;
            if (limits->token_double) {
                if (auto ok = storage::set_setting(store, "token_double_pending", "0"); !ok)
                    return std::unexpected(ok.error().text());
                tokens = 2;
            }
            if (auto ok = storage::insert_token_entry(store, c.ended_at, tokens, "focus_clean", id); !ok)
                return std::unexpected(ok.error().text());
        }
        const uint32_t chain = next_position > 0 && next_position <= positions.size() ? positions[next_position - 1] : 0;
        return fire::admit_guest(state, id, c, chain, violations);
    }

    TimerStatus closed(const core::SegmentClosed& c) {
        const bool completed_focus =
            c.outcome == core::SegmentOutcome::completed && c.kind == core::SegmentKind::focus;
        if (completed_focus) ++next_position;
        // A bought pass lasts no longer than its segment.
        core::clear_timed_passes(state.rules);
        if (companion) {
            state.segment_serial.reset();
            boundary = c.ended_at;
            return {};
        }
        auto id = storage::insert_named_segment(store, c.kind, c.custom_name, c.task_id, c.planned_secs, c.started_at,
                                                c.ended_at, c.outcome, c.worked_secs);
        if (!id) return std::unexpected(id.error().text());
        state.segment_serial.reset();
        boundary = c.ended_at;
        // The open activity interval ends with the segment, so it is this segment's evidence.
        if (auto error = flush_activity_interval(state, c.ended_at)) return std::unexpected(*error);
        if (auto ok = attach_evidence(*id, c.started_at, c.ended_at); !ok) return ok;
        state.spent_this_break = 0;
        if (c.kind == core::SegmentKind::focus) {
            if (!completed_focus) state.cycle_violation = false;
            else if (auto ok = rewards(*id, c); !ok) return ok;
            if (completed_focus && c.task_id) estimate_overrun_notice(state, *c.task_id);
        }
        recount.push_back(c.started_at);
        return {};
    }

    TimerStatus cycle(const core::CycleCompleted& cy) {
        if (companion) return {};
        const core::UtcTime at = boundary.value_or(now);
        if (auto ok = storage::insert_xp_event(store, at, 10, "cycle", cy.chain); !ok)
            return std::unexpected(ok.error().text());
        if (!state.cycle_violation)
            if (auto ok = storage::insert_token_entry(store, at, 1, "cycle_clean", cy.chain); !ok)
                return std::unexpected(ok.error().text());
        state.cycle_violation = false;
        recount.push_back(at);
        return {};
    }

    TimerStatus session_ended() {
        fire::reset_fire(state);
        core::clear_timed_passes(state.rules);
        state.cycle_violation = false;
        session_end_summary(state, now);
        return {};
    }

    TimerStatus piece(const core::OpenEndedPiece& p) {
        const bool ended = p.finished || !is_open_ended(state.machine);
        if (!companion) {
            if (auto error = flush_activity_interval(state, p.ended_at)) return std::unexpected(*error);
            const int32_t zone = day_zone_offset();
            auto written = storage::in_savepoint(
                store,
                [&]() -> storage::Result<std::vector<storage::RecordedPiece>> {
                    auto pieces = storage::record_open_ended_run(store, p.kind, p.task_id, p.started_at, p.ended_at,
                                                                 p.spans, p.unrecorded_secs, p.finished, zone);
                    if (!pieces) return pieces;
                    if (ended && !p.finished)
                        if (auto ok = storage::abort_open_ended_group(store, p.started_at); !ok)
                            return storage::fail(std::move(ok.error()));
                    for (const auto& w : *pieces) {
                        if (auto r = storage::attach_violations_to_segment(store, w.id, w.started_at, w.ended_at); !r)
                            return storage::fail(std::move(r.error()));
                        if (auto r = storage::attach_activity_to_segment(store, w.id, w.started_at, w.ended_at); !r)
                            return storage::fail(std::move(r.error()));
                    }
                    std::string text;
                    text.reserve(128);
                    core::write_machine(text, state.machine);
                    if (auto ok = storage::set_setting(store, kMachineStateKey, text); !ok)
                        return storage::fail(std::move(ok.error()));
                    return pieces;
                },
                "unplanned_record");
            if (!written) return std::unexpected(written.error().text());
            for (const auto& w : *written) recount.push_back(w.started_at);
        }
        if (ended) {
            if (!companion) {
                core::clear_timed_passes(state.rules);
                state.spent_this_break = 0;
            }
            state.segment_serial.reset();
            boundary = p.ended_at;
        }
        return {};
    }
};

}  // namespace

TimerStatus persist_machine(AppState& state) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    std::string text;
    text.reserve(128);
    core::write_machine(text, state.machine);
    return as_status(storage::set_setting(*state.store, kMachineStateKey, text));
}

void persist_machine_or_log(AppState& state) {
    if (auto ok = persist_machine(state); !ok) log_line("сессия не сохранена: ", ok.error());
}

core::Machine machine_from_settings(storage::Store& store) {
    core::Machine m = core::new_machine(load_durations(store).value_or(core::Durations{}), false,
                                        autostart_break_on(store));
    core::machine_set_custom_segment(m, load_custom_segment(store));
    return m;
}

void install_timer_machine(AppState& state, core::Machine machine, core::UtcTime now) {
    if (state.store && !machine.companion && !machine.timer_profile) {
        if (auto d = load_durations(*state.store)) machine.durations = *d;
        machine.autostart_break = autostart_break_on(*state.store);
        core::machine_set_custom_segment(machine, load_custom_segment(*state.store));
    }
    state.machine = std::move(machine);
    game::install_day_hold(state, now);
}

void restore_timer_at_setup(AppState& state, core::UtcTime now) {
    core::Machine machine = state.machine;
    bool taken_over = false;
    if (state.store)
        if (auto stored = storage::get_setting(*state.store, kMachineStateKey); stored && *stored)
            if (auto m = core::read_machine(**stored); m && is_open_ended(*m)) {
                machine = std::move(*m);
                taken_over = true;
            }
    install_timer_machine(state, std::move(machine), now);
    if (taken_over) {
        state.segment_counter = 1;
        state.segment_serial = 1;
    }
}

uint32_t chain_base_of(const core::Machine& after, const core::TimerEvents& batch) {
    int64_t chain = core::build_timer_snapshot(after).chain;
    for (const auto& e : batch)
        if (const auto* c = std::get_if<core::SegmentClosed>(&e);
            c && c->outcome == core::SegmentOutcome::completed && c->kind == core::SegmentKind::focus)
            --chain;
    return chain < 0 ? 0 : static_cast<uint32_t>(chain);
}

TimerStatus record_timer_events(AppState& state, const core::TimerEvents& batch, uint32_t chain_base,
                                core::UtcTime now) {
    if (batch.empty()) return {};
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    // What the recording changes in the state goes back with its rows when it fails: the open
    // activity interval too, so the retry stores it.
    const core::ActivityTracker activity = state.activity;
    const size_t notices_before = state.pending_notices.size();
    const bool guest_fled = state.guest_fled, cycle_violation = state.cycle_violation;
    const auto pending_guest = state.pending_guest;
    const auto fire_guest = state.fire_guest;
    const auto serial = state.segment_serial;
    const uint64_t counter = state.segment_counter;
    const uint32_t spent = state.spent_this_break;
    const auto passes = state.rules.passes;

    Recorder rec{state, *state.store, now, state.machine.companion, chain_positions(batch, chain_base), 0, {}, {}};
    auto ok = storage::in_savepoint(
        *state.store,
        [&]() -> storage::Status {
            for (const auto& e : batch) {
                TimerStatus step = std::visit(
                    [&](const auto& ev) -> TimerStatus {
                        using T = std::decay_t<decltype(ev)>;
                        if constexpr (std::is_same_v<T, core::SegmentStarted>) return rec.started(ev);
                        else if constexpr (std::is_same_v<T, core::SegmentClosed>) return rec.closed(ev);
                        else if constexpr (std::is_same_v<T, core::CycleCompleted>) return rec.cycle(ev);
                        else if constexpr (std::is_same_v<T, core::SessionEnded>) return rec.session_ended();
                        else if constexpr (std::is_same_v<T, core::OpenEndedPiece>) return rec.piece(ev);
                        else return {};
                    },
                    e);
                if (!step) return storage::fail(storage::StorageError::invalid(step.error()));
            }
            return {};
        },
        "timer_record");
    if (!ok) {
        state.pending_notices.resize(notices_before);
        state.guest_fled = guest_fled;
        state.pending_guest = pending_guest;
        state.fire_guest = fire_guest;
        state.cycle_violation = cycle_violation;
        state.segment_serial = serial;
        state.segment_counter = counter;
        state.spent_this_break = spent;
        state.rules.passes = passes;
        state.activity = activity;
        return std::unexpected(ok.error().text());
    }
    recompute_days_logged(state, rec.recount, now);
    return {};
}

TimerStatus commit_timer_events(App& app, AppState& state, core::TimerEvents batch, uint32_t chain_base,
                                core::UtcTime now) {
    bool any_start = false, focus_start = false;
    for (const auto& e : batch)
        if (const auto* s = std::get_if<core::SegmentStarted>(&e)) {
            any_start = true;
            focus_start = focus_start || s->kind == core::SegmentKind::focus;
        }
    if (any_start)
        if (auto ok = reload_enforcement(state, now); !ok) return ok;
    // A focus may bring the overlay: its page is loaded now, not on its first show.
    if (focus_start) prepare_overlay(app);

    const core::TimerSnapshot before = core::build_timer_snapshot(state.machine);
    bool opened_break = false;
    if (state.machine.autostart_break && before.active && !before.paused && !before.awaiting && before.kind &&
        (*before.kind == core::SegmentKind::break_short || *before.kind == core::SegmentKind::break_long)) {
        for (const auto& e : batch)
            if (const auto* s = std::get_if<core::SegmentStarted>(&e); s && s->kind == *before.kind) opened_break = true;
    }

    if (auto ok = record_timer_events(state, batch, chain_base, now); !ok) return ok;
    end_practice_for_batch(state, batch, now);
    // After recording, so a failed recording tells nobody.
    for (App::TimerCommitListener listener : app.timer_commit_listeners()) listener(app, state, batch);

    if (!batch.empty() || is_open_ended(state.machine)) persist_machine_or_log(state);
    if (opened_break) emit_timer_open(app, timer_snapshot_value(core::build_timer_snapshot(state.machine)));
    const core::TimerSnapshot after = core::build_timer_snapshot(state.machine);
    set_virtual_desktop_block(after.kind == core::SegmentKind::focus && after.active);
    return {};
}

TimerStatus commit_timer_events_from_chain(App& app, AppState& state, core::TimerEvents batch, core::UtcTime now) {
    const uint32_t base = chain_base_of(state.machine, batch);
    return commit_timer_events(app, state, std::move(batch), base, now);
}

TimerStatus advance_timer(App& app, AppState& state, core::UtcTime now, core::TimerEvents* committed) {
    core::Machine copy = state.machine;
    core::TimerEvents batch = core::advance_machine(state.machine, now);
    if (committed != nullptr) *committed = batch;
    if (auto ok = commit_timer_events(app, state, std::move(batch), copy.chain, now); !ok) {
        state.machine = std::move(copy);
        if (committed != nullptr) committed->clear();
        return ok;
    }
    return {};
}

TimerStatus leave_companion_mode(App& app, AppState& state, core::UtcTime now) {
    if (!state.machine.companion) return {};
    core::TimerEvents batch = core::machine_stop(state.machine, now);
    if (auto ok = commit_timer_events_from_chain(app, state, std::move(batch), now); !ok) return ok;
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    auto d = load_durations(*state.store);
    if (!d) return std::unexpected(d.error());
    state.machine = core::new_machine(*d, false, autostart_break_on(*state.store));
    core::machine_set_custom_segment(state.machine, load_custom_segment(*state.store));
    return {};
}

std::expected<core::SegmentKind, std::string> parse_segment_kind(std::string_view text, bool english) {
    if (auto k = core::segment_kind_from_text(text)) return *k;
    constexpr std::string_view kTemplate = "неизвестная фаза: {other}";
    const std::string_view tmpl = english ? lookup_english_message(kTemplate).value_or(kTemplate) : kTemplate;
    return std::unexpected(core::fill_placeholders(tmpl, {{"other", text}}));
}

std::string timer_snapshot_text(const core::TimerSnapshot& snapshot) {
    std::string text;
    text.reserve(512);
    core::write_timer_snapshot(text, snapshot);
    return text;
}

Json timer_snapshot_value(const core::TimerSnapshot& snapshot) { return Json::parse(timer_snapshot_text(snapshot)); }

// Exit: a planned segment (or none) is stopped and recorded as aborted; an open-ended one is
// brought up to now and stored open, for the next start to take over.
void close_timer_at_exit(App& app) {
    SharedState* shared = app.state();
    if (shared == nullptr) return;
    auto state = lock_state(*shared);
    const core::UtcTime now = app.services().clock->now_utc();
    if (!is_open_ended(state->machine)) {
        core::TimerEvents batch = core::machine_stop(state->machine, now);
        const uint32_t base = chain_base_of(state->machine, batch);
        if (auto ok = record_timer_events(*state, batch, base, now); !ok)
            log_line("не удалось закрыть отрезок при выходе: ", ok.error());
        end_practice_for_batch(*state, batch, now);
        state->live_practice.reset();  // with the timer standing still nothing is recorded
        if (auto error = flush_activity(*state, now))
            log_line("не удалось записать хвост активности при выходе: ", *error);
        return;
    }
    core::TimerEvents batch = core::advance_machine(state->machine, now);
    const uint32_t base = chain_base_of(state->machine, batch);
    if (auto ok = record_timer_events(*state, batch, base, now); !ok) log_line("внеплановый отрезок: ", ok.error());
    persist_machine_or_log(*state);
    if (auto error = flush_activity(*state, now)) log_line("активность: ", *error);
}

}  // namespace orvane::app
