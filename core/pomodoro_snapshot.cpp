// The snapshot of the timer shown by the front end, and the copies sent to other devices.
#include "core/pomodoro_snapshot.hpp"

#include <algorithm>
#include <limits>

namespace orvane::core {

namespace {

uint32_t whole_secs_u32(Duration d) {
    return static_cast<uint32_t>(std::min<uint64_t>(d.secs, std::numeric_limits<uint32_t>::max()));
}

// A copy never starts a phase by itself, never ends a session on a gap, never places the
// custom segment by itself and refuses profile choices.
Machine companion_copy(const Machine& m) {
    Machine copy = m;
    copy.autostart_focus = false;
    copy.autostart_break = false;
    copy.gap = GapPolicy::continue_;
    copy.companion = true;
    copy.shared_owner = false;
    return copy;
}

}  // namespace

TimerSnapshot build_timer_snapshot(const Machine& m) {
    TimerSnapshot s;
    if (m.timer_profile) s.timer_profile = timer_profile_ref(*m.timer_profile);
    if (m.pending_profile) s.pending_profile = timer_profile_ref(*m.pending_profile);
    const OpenSegment* seg = m.current ? &*m.current : nullptr;
    if (seg && seg->custom_name)
        s.custom_name = seg->custom_name;
    else if (m.awaiting == SegmentKind::custom)
        s.custom_name = m.custom_segment.name;
    const CustomSegment& c = m.custom_segment;
    s.custom_segment = {c.enabled,     c.name,      c.duration_secs,
                        c.after_stage, c.autostart, c.blocked_apps.size() + c.blocked_sites.size()};
    s.active = m.session_active;
    s.awaiting = m.awaiting;
    if (seg) {
        s.mode = seg->planned ? SegmentMode::scheduled : SegmentMode::open_ended;
        s.elapsed_secs = seg->elapsed.secs;
        s.sleep_paused = seg->sleep_paused;
        s.kind = seg->kind;
        s.paused = seg->paused;
        if (seg->planned) {
            s.remaining_secs = whole_secs_u32(saturating_sub(*seg->planned, seg->elapsed));
            s.planned_secs = whole_secs_u32(*seg->planned);
        }
    }
    s.task_id = seg && seg->task_id ? seg->task_id : m.sticky_task;
    s.focus_streak = m.focus_streak;
    s.chain = m.chain;
    if (m.last_seen)
        if (auto left = chain_hold_remaining(m, *m.last_seen))
            s.chain_hold_secs = whole_secs_u32(*left);
    s.chain_mended = m.mended;
    s.chain_lost = m.chain_lost;
    s.hold_secs = whole_secs_u32(m.hold);
    s.enforcement_active = m.session_active;
    return s;
}

std::optional<UtcTime> segment_end_time(const Machine& m) {
    if (!m.current || m.current->paused || !m.current->planned) return std::nullopt;
    return add_duration(m.current->last_tick, saturating_sub(*m.current->planned, m.current->elapsed));
}

std::optional<Duration> paused_remaining(const Machine& m) {
    if (!m.current || !m.current->paused || !m.current->planned) return std::nullopt;
    return saturating_sub(*m.current->planned, m.current->elapsed);
}

std::optional<Machine> machine_share_copy(const Machine& m) {
    if (!m.current || m.current->kind != SegmentKind::focus || m.current->paused) return std::nullopt;
    return companion_copy(m);
}

std::optional<Machine> machine_remote_copy(const Machine& m) {
    if (!m.current && (!m.session_active || !m.awaiting)) return std::nullopt;
    return companion_copy(m);
}

}  // namespace orvane::core
