#include "core/activity.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::core {

namespace {

ActivityInterval close_at(const OpenActivityInterval& open, UtcTime t) {
    UtcTime ended = whole_secs_between(open.last_seen, t) < kActivityGapSecs ? t : open.last_seen;
    if (ended < open.started_at) ended = open.started_at;
    return {open.exe_path, open.app_name, open.url_host, open.context, open.started_at, ended, open.is_idle};
}

OpenActivityInterval open_from(const ActivitySample& sample, UtcTime started_at, UtcTime now, bool idle) {
    return {sample.exe_path, sample.app_name, sample.url_host, sample.context, started_at, now, idle};
}

// app_name is left out on purpose: the same executable may report another name.
bool continues(const OpenActivityInterval& open, const ActivitySample& sample, bool idle) {
    return open.is_idle == idle && open.exe_path == sample.exe_path && open.url_host == sample.url_host &&
           open.context == sample.context;
}

double ratio(double part, double whole) { return std::min(part / whole, 1.0); }

}  // namespace

std::string_view idle_reason_name(IdleReason reason) {
    switch (reason) {
        case IdleReason::awaiting: return "awaiting";
        case IdleReason::paused: return "paused";
        case IdleReason::no_session: return "no_session";
    }
    return "no_session";
}

std::optional<IdleReason> idle_reason_from_name(std::string_view name) {
    for (auto r : {IdleReason::awaiting, IdleReason::paused, IdleReason::no_session})
        if (idle_reason_name(r) == name) return r;
    return std::nullopt;
}

ActivityContext activity_context_from_timer(std::optional<uint64_t> segment, bool paused, bool session_active) {
    if (segment) {
        if (paused) return ActivityIdle{IdleReason::paused};
        return ActivityRunning{*segment};
    }
    return ActivityIdle{session_active ? IdleReason::awaiting : IdleReason::no_session};
}

std::optional<ActivityInterval> track_activity_sample(ActivityTracker& tracker, UtcTime now, const ActivitySample& sample) {
    const bool idle = sample.idle_secs >= tracker.idle_after_secs;
    if (!tracker.open) {
        tracker.open = open_from(sample, now, now, idle);
        return std::nullopt;
    }
    OpenActivityInterval& open = *tracker.open;

    if (whole_secs_between(open.last_seen, now) >= kActivityGapSecs) {
        ActivityInterval closed = close_at(open, now);
        open = open_from(sample, now, now, idle);
        return closed;
    }

    if (continues(open, sample, idle)) {
        if (whole_secs_between(open.started_at, now) >= kMaxActivityIntervalSecs) {
            ActivityInterval closed = close_at(open, now);
            open = open_from(sample, now, now, idle);
            return closed;
        }
        open.last_seen = now;
        return std::nullopt;
    }

    UtcTime boundary = now;
    if (idle && !open.is_idle) {
        // The user left when the input stopped, not when the threshold was crossed.
        UtcTime upper = std::max(open.started_at, now);
        boundary = std::clamp(add_secs(now, -static_cast<int64_t>(sample.idle_secs)), open.started_at, upper);
    }
    ActivityInterval closed = close_at(open, boundary);
    open = open_from(sample, boundary, now, idle);
    return closed;
}

std::optional<ActivityInterval> split_activity_interval(ActivityTracker& tracker, UtcTime at) {
    if (!tracker.open) return std::nullopt;
    ActivityInterval closed = close_at(*tracker.open, at);
    tracker.open.reset();
    return closed;
}

uint8_t day_quality_score(const DayFacts& f) {
    if (f.completed_focus == 0) return 0;
    const double done = f.completed_focus;
    const double goal = f.daily_goal == 0 ? 40.0 : 40.0 * ratio(done, f.daily_goal);
    const double clean = 25.0 * (1.0 - ratio(f.violations, done + 1.0));
    const double deep = f.focus_secs == 0 ? 0.0 : 15.0 * ratio(static_cast<double>(f.focus_secs_in_long_intervals),
                                                                static_cast<double>(f.focus_secs));
    const double rest = f.breaks_total == 0 ? 0.0 : 10.0 * ratio(f.breaks_taken, f.breaks_total);
    const double tasks = f.focus_secs == 0 ? 0.0 : 10.0 * ratio(static_cast<double>(f.focus_secs_with_task),
                                                                 static_cast<double>(f.focus_secs));
    double raw = goal + clean + deep + rest + tasks;
    if (f.habits_total > 0) raw = raw * 0.9 + 10.0 * ratio(f.habits_done, f.habits_total);
    return static_cast<uint8_t>(std::clamp(std::round(raw), 0.0, 100.0));
}

}  // namespace orvane::core
