// The timer engine's records, text forms and the tick: counting running time, closing planned
// segments, keeping the chain and the cycle, choosing the next phase and ending sessions.
#include "core/pomodoro.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/pomodoro_steps.hpp"

namespace orvane::core {

namespace {

constexpr std::array<std::string_view, 4> kKindTexts{"focus", "break_short", "break_long", "custom"};
constexpr std::array<std::string_view, 5> kOutcomeTexts{"completed", "manual_completed", "aborted",
                                                        "skipped", "system_sleep"};
constexpr std::array<std::string_view, 2> kModeTexts{"scheduled", "open_ended"};
constexpr std::array<std::string_view, 2> kGapTexts{"sleep", "continue"};
constexpr std::array<std::string_view, 2> kChainLossTexts{"hold", "abort"};
constexpr std::array<std::string_view, 2> kUrlPolicyTexts{"skip", "block"};

template <class E, size_t N>
std::string_view text_of(const std::array<std::string_view, N>& texts, E v) {
    auto i = static_cast<size_t>(v);
    return i < N ? texts[i] : std::string_view{};
}

template <class E, size_t N>
std::optional<E> value_of(const std::array<std::string_view, N>& texts, std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

uint8_t saturate_u8(unsigned v) { return static_cast<uint8_t>(std::min(v, 255u)); }

uint32_t whole_secs_u32(Duration d) {
    return static_cast<uint32_t>(std::min<uint64_t>(d.secs, std::numeric_limits<uint32_t>::max()));
}

bool is_break(SegmentKind k) { return k == SegmentKind::break_short || k == SegmentKind::break_long; }

// The break that follows a focus: short until the cycle is full.
SegmentKind break_after_focus(const Machine& m) {
    return m.focus_streak < m.durations.long_break_every ? SegmentKind::break_short
                                                         : SegmentKind::break_long;
}

uint32_t planned_length(const Machine& m, SegmentKind kind) {
    switch (kind) {
        case SegmentKind::focus: return m.durations.focus_secs;
        case SegmentKind::break_short: return m.durations.break_short_secs;
        case SegmentKind::break_long: return m.durations.break_long_secs;
        case SegmentKind::custom: return m.custom_segment.duration_secs;
    }
    return 0;
}

bool is_gap(Duration d) { return d.secs >= kGapSecs; }

// An open-ended segment is open: count its running time, or pause a focus across a gap.
TimerEvents advance_open_ended(Machine& m, OpenSegment& seg, UtcTime now) {
    Duration d = duration_between(seg.last_tick, now);
    UtcTime old_tick = seg.last_tick;
    seg.last_tick = std::max(now, seg.last_tick);
    if (seg.paused) return {};
    if (m.gap == GapPolicy::sleep && seg.kind == SegmentKind::focus && is_gap(d)) {
        seg.paused = true;
        seg.sleep_paused = true;
        return one_event(SleepPaused{});
    }
    seg.elapsed = saturating_add(seg.elapsed, d);
    if (d != Duration{}) {
        if (!seg.spans.empty() && seg.spans.back().ended_at == old_tick)
            seg.spans.back().ended_at = now;
        else
            seg.spans.push_back({old_tick, now});
    }
    return {};
}

// No segment is open: end a session after a gap under `sleep`, else run the chain hold.
TimerEvents advance_at_rest_or_waiting(Machine& m, std::optional<UtcTime> previous, UtcTime now) {
    if (!m.session_active) return {};
    if (previous && m.gap == GapPolicy::sleep && is_gap(duration_between(*previous, now)))
        return one_event(end_session(m, m.mended));
    auto left = chain_hold_remaining(m, now);
    if (left && *left == Duration{}) {
        if (m.mended) {
            m.mended = false;
            m.awaiting_since = now;
        } else if (m.chain != 0) {
            m.chain = 0;
            m.chain_lost = ChainLoss::hold;
        }
    }
    return {};
}

void append(TimerEvents& out, TimerEvents more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::string_view to_text(SegmentKind v) { return text_of(kKindTexts, v); }
std::string_view to_text(SegmentOutcome v) { return text_of(kOutcomeTexts, v); }
std::string_view to_text(SegmentMode v) { return text_of(kModeTexts, v); }
std::string_view to_text(GapPolicy v) { return text_of(kGapTexts, v); }
std::string_view to_text(ChainLoss v) { return text_of(kChainLossTexts, v); }
std::string_view to_text(UnknownUrlPolicy v) { return text_of(kUrlPolicyTexts, v); }
std::optional<SegmentKind> segment_kind_from_text(std::string_view t) {
    return value_of<SegmentKind>(kKindTexts, t);
}
std::optional<SegmentOutcome> segment_outcome_from_text(std::string_view t) {
    return value_of<SegmentOutcome>(kOutcomeTexts, t);
}
std::optional<SegmentMode> segment_mode_from_text(std::string_view t) {
    return value_of<SegmentMode>(kModeTexts, t);
}
std::optional<GapPolicy> gap_policy_from_text(std::string_view t) {
    return value_of<GapPolicy>(kGapTexts, t);
}
std::optional<ChainLoss> chain_loss_from_text(std::string_view t) {
    return value_of<ChainLoss>(kChainLossTexts, t);
}
std::optional<UnknownUrlPolicy> unknown_url_policy_from_text(std::string_view t) {
    return value_of<UnknownUrlPolicy>(kUrlPolicyTexts, t);
}

Machine new_machine(Durations durations, bool autostart_focus, bool autostart_break) {
    Machine m;
    m.durations = durations;
    m.autostart_focus = autostart_focus;
    m.autostart_break = autostart_break;
    return m;
}

CustomSegment default_custom_segment() { return CustomSegment{}; }

uint32_t planned_secs_for_kind(const Durations& durations, SegmentKind kind) {
    switch (kind) {
        case SegmentKind::focus: return durations.focus_secs;
        case SegmentKind::break_short: return durations.break_short_secs;
        case SegmentKind::break_long: return durations.break_long_secs;
        case SegmentKind::custom: return 900;
    }
    return 0;
}

SegmentStarted start_segment(Machine& m, SegmentKind kind, std::optional<int64_t> task, UtcTime at) {
    unsigned streak = m.focus_streak;
    switch (kind) {
        case SegmentKind::focus: m.cycle_stage = saturate_u8(2 * streak + 1); break;
        case SegmentKind::break_short:
            m.cycle_stage = std::max<uint8_t>(saturate_u8(2 * streak), 2);
            break;
        case SegmentKind::break_long:
            m.cycle_stage = saturate_u8(2u * m.durations.long_break_every);
            break;
        case SegmentKind::custom: break;
    }
    m.awaiting.reset();
    m.awaiting_since.reset();
    OpenSegment seg;
    if (kind == SegmentKind::custom) seg.custom_name = m.custom_segment.name;
    seg.kind = kind;
    seg.task_id = task;
    uint32_t planned = planned_length(m, kind);
    seg.planned = Duration::from_secs(planned);
    seg.started_at = at;
    seg.last_tick = at;
    m.current = std::move(seg);
    return {kind, planned, task};
}

SegmentClosed close_open_segment(Machine& m, SegmentOutcome outcome, UtcTime at) {
    OpenSegment seg = std::move(*m.current);
    m.current.reset();
    m.last_kind = seg.kind;
    Duration tail{};
    if (!seg.paused) {
        tail = duration_between(seg.last_tick, at);
        if (is_gap(tail)) tail = {};
    }
    Duration planned = seg.planned.value_or(Duration{});
    Duration worked = std::min(planned, saturating_add(seg.elapsed, tail));
    if (seg.kind == SegmentKind::focus) {
        if (outcome == SegmentOutcome::completed) {
            m.focus_streak = saturate_u8(m.focus_streak + 1u);
            if (m.chain != std::numeric_limits<uint32_t>::max()) ++m.chain;
            m.chain_lost.reset();
        } else if (m.mended) {
            m.mended = false;
        } else if (m.chain != 0) {
            m.chain = 0;
            m.chain_lost = ChainLoss::abort;
        }
    }
    return {outcome,        seg.kind, whole_secs_u32(planned),    whole_secs_u32(worked),
            seg.started_at, at,       std::move(seg.custom_name), seg.task_id};
}

TimerEvents finish_planned_segment(Machine& m, UtcTime at) {
    TimerEvents out;
    SegmentClosed closed = close_open_segment(m, SegmentOutcome::completed, at);
    bool focus = closed.kind == SegmentKind::focus;
    push_event(out, std::move(closed));
    uint8_t every = m.durations.long_break_every;
    // The cycle counts on the chain, so it carries across sessions.
    if (focus && m.chain != 0 && every != 0 && m.chain % every == 0)
        push_event(out, CycleCompleted{m.chain});
    append(out, next_phase(m, at));
    return out;
}

[[gnu::noinline]] void push_event(TimerEvents& out, TimerEvent event) {
    out.push_back(std::move(event));
}

void apply_pending_profile(Machine& m) {
    if (!m.pending_profile) return;
    TimerProfile pending = std::move(*m.pending_profile);
    machine_apply_profile(m, pending);
}

TimerEvents next_phase(Machine& m, UtcTime at) {
    const SegmentKind last = m.last_kind;
    const unsigned long_stage = std::min(255u, 2u * m.durations.long_break_every);
    const unsigned stage = m.cycle_stage;

    // The cycle boundary with a waiting profile: the new plan starts a fresh cycle.
    auto cross_boundary = [&m]() {
        apply_pending_profile(m);
        m.custom_used = false;
        m.custom_resume.reset();
        m.cycle_stage = 0;
        m.focus_streak = 0;
        if (m.custom_segment.enabled && m.custom_segment.after_stage == 0) {
            m.custom_used = true;
            m.custom_resume = SegmentKind::focus;
            return SegmentKind::custom;
        }
        return SegmentKind::focus;
    };
    auto after_long_break = [&]() { return m.pending_profile ? cross_boundary() : SegmentKind::focus; };
    auto by_plan = [&]() {
        switch (last) {
            case SegmentKind::break_long: return after_long_break();
            case SegmentKind::focus: return break_after_focus(m);
            default: return SegmentKind::focus;
        }
    };

    SegmentKind next;
    const CustomSegment& custom = m.custom_segment;
    if (last == SegmentKind::custom) {
        if (m.custom_resume && is_break(*m.custom_resume))
            next = *m.custom_resume;
        else if (m.pending_profile && stage == long_stage)
            next = cross_boundary();
        else
            next = SegmentKind::focus;
    } else if (custom.enabled && (last == SegmentKind::break_long || !m.custom_used)) {
        if (custom.after_stage.value_or(0) >= 1) {
            next = std::min<unsigned>(long_stage, *custom.after_stage) == stage ? SegmentKind::custom
                                                                                : by_plan();
        } else if (last == SegmentKind::break_long) {
            next = SegmentKind::custom;
        } else {
            next = by_plan();
        }
    } else {
        next = by_plan();
    }

    if (last == SegmentKind::break_long) m.custom_used = false;
    bool autostart;
    if (next == SegmentKind::custom) {
        m.custom_resume = last == SegmentKind::focus ? break_after_focus(m) : SegmentKind::focus;
        m.custom_used = true;
        autostart = m.custom_segment.autostart && !m.companion;
    } else {
        if (last == SegmentKind::custom) m.custom_resume.reset();
        // The streak restarts as soon as the long break is chosen, even while it only waits.
        if (next == SegmentKind::break_long) m.focus_streak = 0;
        autostart = next == SegmentKind::focus ? m.autostart_focus : m.autostart_break;
    }
    if (autostart) {
        auto task = next == SegmentKind::focus ? m.sticky_task : std::nullopt;
        return one_event(start_segment(m, next, task, at));
    }
    m.awaiting = next;
    m.awaiting_since = at;
    return one_event(AwaitingNext{next});
}

void machine_apply_profile(Machine& m, const TimerProfile& profile) {
    m.durations = profile.durations;
    m.autostart_focus = profile.autostart_focus;
    m.autostart_break = profile.autostart_break;
    m.custom_segment = profile.custom_segment;
    m.timer_profile = profile;
    m.pending_profile.reset();
}

SessionEnded end_session(Machine& m, bool mended_at_start) {
    m.session_active = false;
    apply_pending_profile(m);
    m.awaiting.reset();
    m.awaiting_since.reset();
    m.focus_streak = 0;
    if (!mended_at_start) m.chain = 0;
    m.chain_lost.reset();
    m.mended = false;
    return {};
}

std::optional<Duration> chain_hold_remaining(const Machine& m, UtcTime now) {
    if (m.chain == 0 || m.current || !m.awaiting_since) return std::nullopt;
    return saturating_sub(m.hold, duration_between(*m.awaiting_since, now));
}

TimerEvents advance_machine(Machine& m, UtcTime now) {
    TimerEvents out;
    // Each round either settles the machine at `now` or closes one segment that ended inside a
    // gap (under `continue`) and goes round again from that segment's end.
    for (int caught_up = 0;;) {
        std::optional<UtcTime> previous = m.last_seen;
        m.last_seen = now;
        if (!m.current) {
            append(out, advance_at_rest_or_waiting(m, previous, now));
            return out;
        }
        OpenSegment& seg = *m.current;
        if (!seg.planned) {
            append(out, advance_open_ended(m, seg, now));
            return out;
        }
        Duration d = duration_between(seg.last_tick, now);
        if (!is_gap(d)) {
            seg.last_tick = now;  // follows a clock that moved back, counting nothing
            if (seg.paused) return out;
            seg.elapsed = saturating_add(seg.elapsed, d);
            if (seg.elapsed >= *seg.planned) append(out, finish_planned_segment(m, now));
            return out;
        }
        if (m.gap == GapPolicy::sleep) {
            bool mended = m.mended;
            // Closed at the last tick, so the time asleep is not counted.
            push_event(out, close_open_segment(m, SegmentOutcome::system_sleep, seg.last_tick));
            push_event(out, end_session(m, mended));
            return out;
        }
        if (seg.paused) {
            seg.last_tick = now;
            return out;
        }
        Duration left = saturating_sub(*seg.planned, seg.elapsed);
        if (d < left) {
            seg.elapsed = saturating_add(seg.elapsed, d);
            seg.last_tick = now;
            return out;
        }
        UtcTime end = add_duration(seg.last_tick, left);
        seg.elapsed = *seg.planned;
        seg.last_tick = end;
        append(out, finish_planned_segment(m, end));
        m.last_seen = end;
        if (++caught_up >= kMaxCatchUpSegments) return out;
    }
}

}  // namespace orvane::core
