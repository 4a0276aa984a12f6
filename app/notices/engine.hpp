// The watcher's prompt rules: the computer slept, a finished segment waits, the user left during a
// focus, the work window closed, the bet or the streak is at risk, habits are unmarked. Each
// fires once per trigger; the marks live in the watcher thread for the life of the process.
#pragma once

#include <optional>
#include <vector>

#include "app/days/bet.hpp"
#include "app/events/event_payloads.hpp"
#include "core/date.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app::notices {

// What this pass's advance closed for a gap: the kind of a closed segment, or a session ended
// while it waited for the next segment.
struct SleptStop {
    std::optional<core::SegmentKind> kind;  // none: the session was stopped
};

struct NoticeFacts {
    bool active = false;
    bool paused = false;
    std::optional<core::SegmentKind> kind;
    std::optional<core::SegmentKind> awaiting;
    std::optional<uint64_t> segment_number;
    std::optional<bet::DayRiskFacts> risk;  // only in a pass that recomputed them
    bool has_window = false;
    uint32_t window_end = 1440;
    core::Durations durations;
    core::UtcTime now;
    core::Date today;
    std::optional<core::UtcTime> awaiting_since;
    uint32_t idle_secs = 0;
    uint32_t minute_now = 0;
    bool english = false;
    core::SegmentKind last_kind = core::SegmentKind::focus;
    std::optional<SleptStop> slept_stop;
};

struct NoticeMarks {
    std::optional<uint64_t> idle_segment;
    std::optional<uint32_t> previous_minute;
    std::optional<core::UtcTime> previous_pass;
    std::optional<core::UtcTime> awaiting_since_done;
    std::optional<core::Date> work_window_date;
    std::optional<core::Date> bet_risk_date;
    std::optional<core::Date> streak_risk_date;
    std::optional<core::Date> habits_date;
};

// The work window from the two settings: set only when from < to and to < 1440.
struct WorkWindow {
    bool has_window = false;
    uint32_t end = 1440;
};
WorkWindow work_window(uint32_t work_from_min, uint32_t work_to_min);

// The rules in order; touches no storage and never fails.
std::vector<Notice> notice_engine(NoticeMarks& marks, const NoticeFacts& facts);

}  // namespace orvane::app::notices
