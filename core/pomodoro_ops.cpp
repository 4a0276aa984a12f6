// The user's timer operations: start, next, skip, pause, resume, stop, switch, task binding and
// unplanned (open-ended) segments. Under the `sleep` policy they do not advance first, so a
// command never turns a long absence into a sleep close; the watcher's next tick does that.
#include <utility>

#include "core/pomodoro.hpp"
#include "core/pomodoro_steps.hpp"

namespace orvane::core {

namespace {

bool open_ended_open(const Machine& m) { return m.current && !m.current->planned; }

TimerEvents advance_if_continue(Machine& m, UtcTime now) {
    return m.gap == GapPolicy::continue_ ? advance_machine(m, now) : TimerEvents{};
}

std::optional<int64_t> task_for(const Machine& m, SegmentKind kind) {
    return kind == SegmentKind::focus ? m.sticky_task : std::nullopt;
}

// Starts the waiting phase, if one waits.
void start_awaited(Machine& m, UtcTime now, TimerEvents& out) {
    if (!m.awaiting) return;
    SegmentKind kind = *m.awaiting;
    m.awaiting.reset();
    push_event(out, start_segment(m, kind, task_for(m, kind), now));
}

// Hands over the running time of the open-ended segment not yet recorded; its spans go along.
OpenEndedPiece hand_over_piece(OpenSegment& seg, bool finished, UtcTime now) {
    OpenEndedPiece piece;
    piece.kind = seg.kind;
    piece.finished = finished;
    piece.started_at = seg.started_at;
    piece.ended_at = now;
    piece.unrecorded_secs =
        seg.elapsed.secs > seg.recorded_elapsed.secs ? seg.elapsed.secs - seg.recorded_elapsed.secs : 0;
    piece.spans = std::exchange(seg.spans, {});
    piece.task_id = seg.task_id;
    seg.recorded_elapsed = seg.elapsed;
    return piece;
}

}  // namespace

TimerEvents machine_start(Machine& m, UtcTime now, std::optional<int64_t> task) {
    if (m.session_active) return {};
    apply_pending_profile(m);
    m.session_active = true;
    m.companion = false;
    m.shared_owner = false;
    m.custom_used = false;
    m.custom_resume.reset();
    m.cycle_stage = 0;
    m.focus_streak = 0;
    m.sticky_task = task;
    m.last_seen.reset();  // the first tick of the session must not see a gap
    if (m.custom_segment.enabled && m.custom_segment.after_stage == 0) {
        m.custom_used = true;
        m.custom_resume = SegmentKind::focus;
        return one_event(start_segment(m, SegmentKind::custom, std::nullopt, now));
    }
    return one_event(start_segment(m, SegmentKind::focus, task, now));
}

TimerEvents machine_next(Machine& m, UtcTime now) {
    if (open_ended_open(m)) return {};
    TimerEvents out = advance_if_continue(m, now);
    start_awaited(m, now, out);
    return out;
}

TimerEvents machine_skip(Machine& m, UtcTime now) {
    if (open_ended_open(m)) return {};
    TimerEvents out = advance_if_continue(m, now);
    if (!m.session_active) return out;
    if (!m.current) {
        start_awaited(m, now, out);
        return out;
    }
    push_event(out, close_open_segment(m, SegmentOutcome::skipped, now));
    TimerEvents next = next_phase(m, now);
    out.insert(out.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    return out;
}

TimerEvents machine_pause(Machine& m, UtcTime now) {
    TimerEvents out = open_ended_open(m) ? advance_machine(m, now) : advance_if_continue(m, now);
    if (m.current) m.current->paused = true;
    return out;
}

bool machine_resume(Machine& m, UtcTime now) {
    if (!m.current || !m.current->paused) return false;
    m.current->paused = false;
    m.current->sleep_paused = false;
    m.current->last_tick = now;
    return true;
}

TimerEvents machine_stop(Machine& m, UtcTime now) {
    if (open_ended_open(m)) return machine_finish_open_ended(m, now);
    TimerEvents out = advance_if_continue(m, now);
    if (!m.session_active) return out;
    // Taken before the close, which may use the mend up: a mended chain survives the stop.
    bool mended = m.mended;
    if (m.current) push_event(out, close_open_segment(m, SegmentOutcome::aborted, now));
    push_event(out, end_session(m, mended));
    return out;
}

TimerEvents machine_switch(Machine& m, SegmentKind kind, UtcTime now) {
    if (kind == SegmentKind::custom && !m.custom_segment.enabled) return {};
    if (open_ended_open(m)) return {};
    TimerEvents out = advance_if_continue(m, now);
    if (m.current && m.current->kind == kind) return out;
    if (m.session_active) {
        if (m.current) push_event(out, close_open_segment(m, SegmentOutcome::skipped, now));
    } else {
        m.session_active = true;
        m.focus_streak = 0;
        m.custom_used = false;
        m.custom_resume.reset();
        m.last_seen.reset();
    }
    if (kind == SegmentKind::custom) {
        m.custom_used = true;
        m.custom_resume = SegmentKind::focus;
    } else {
        m.custom_resume.reset();
    }
    push_event(out, start_segment(m, kind, task_for(m, kind), now));
    return out;
}

TimerEvents machine_set_task(Machine& m, std::optional<int64_t> task, UtcTime now) {
    TimerEvents out = open_ended_open(m) ? advance_machine(m, now) : advance_if_continue(m, now);
    if (open_ended_open(m) && m.current->kind == SegmentKind::focus && m.current->task_id != task)
        push_event(out,
                   hand_over_piece(*m.current, false, now));  // the time so far stays the old task's
    m.sticky_task = task;
    if (m.current && m.current->kind == SegmentKind::focus) m.current->task_id = task;
    return out;
}

TimerEvents machine_start_unplanned(Machine& m, SegmentKind kind, UtcTime now,
                                    std::optional<int64_t> task) {
    if (kind == SegmentKind::custom || m.current) return {};
    if (kind == SegmentKind::focus && m.awaiting && *m.awaiting != SegmentKind::focus) return {};
    m.return_to = ReturnTo{m.session_active, m.awaiting, m.awaiting_since};
    m.session_active = true;
    m.companion = false;
    m.shared_owner = false;
    if (kind == SegmentKind::focus)
        m.sticky_task = task;
    else
        task.reset();
    SegmentStarted started = start_segment(m, kind, task, now);
    m.current->planned.reset();
    m.last_seen = now;
    started.planned_secs = 0;
    return one_event(started);
}

TimerEvents machine_finish_open_ended(Machine& m, UtcTime now) {
    if (!open_ended_open(m)) return {};
    TimerEvents out = advance_machine(m, now);
    OpenSegment& seg = *m.current;
    push_event(out, hand_over_piece(seg, true, now));
    Duration length = duration_between(seg.started_at, now);
    m.current.reset();
    std::optional<ReturnTo> back = std::exchange(m.return_to, std::nullopt);
    bool ends_session = true;
    if (back) {
        m.session_active = back->active;
        m.awaiting = back->awaiting;
        // The time spent unplanned does not count against the chain hold.
        m.awaiting_since.reset();
        if (back->awaiting_since) m.awaiting_since = add_duration(*back->awaiting_since, length);
        ends_session = !back->active;
    } else {
        m.session_active = false;
        m.awaiting.reset();
        m.awaiting_since.reset();
    }
    if (ends_session) {
        apply_pending_profile(m);
        push_event(out, SessionEnded{});
    }
    return out;
}

}  // namespace orvane::core
