// Once-a-second activity samples folded into intervals of unchanged activity, and the 0 to 100
// quality mark of a day computed from that day's counted facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/time.hpp"

namespace orvane::core {

enum class IdleReason { awaiting, paused, no_session };

std::string_view idle_reason_name(IdleReason reason);
std::optional<IdleReason> idle_reason_from_name(std::string_view name);

// The timer was counting a segment; the application numbers every segment it starts counting.
struct ActivityRunning {
    uint64_t segment = 0;
    bool operator==(const ActivityRunning&) const = default;
};
struct ActivityIdle {
    IdleReason reason = IdleReason::no_session;
    bool operator==(const ActivityIdle&) const = default;
};
using ActivityContext = std::variant<ActivityRunning, ActivityIdle>;

// A paused numbered segment is idle "paused"; without one, a live session is "awaiting".
ActivityContext activity_context_from_timer(std::optional<uint64_t> segment, bool paused, bool session_active);

struct ActivitySample {
    std::optional<std::string> exe_path;  // absent: no window, no access or a shell surface
    std::optional<std::string> app_name;  // the program's file stem as read
    std::optional<std::string> url_host;  // normalize_site_host form
    ActivityContext context = ActivityIdle{};
    uint32_t idle_secs = 0;               // since the last keyboard or mouse input
    bool address_unread = false;          // a browser whose address bar could not be read
    bool busy = false;                    // a full-screen program or presentation
};

struct ActivityInterval {
    std::optional<std::string> exe_path;
    std::optional<std::string> app_name;
    std::optional<std::string> url_host;
    ActivityContext context = ActivityIdle{};
    UtcTime started_at;
    UtcTime ended_at;  // never before started_at
    bool is_idle = false;
    bool operator==(const ActivityInterval&) const = default;
};

// The interval still growing: last_seen is the latest sample merged into it.
struct OpenActivityInterval {
    std::optional<std::string> exe_path;
    std::optional<std::string> app_name;
    std::optional<std::string> url_host;
    ActivityContext context = ActivityIdle{};
    UtcTime started_at;
    UtcTime last_seen;
    bool is_idle = false;
};

inline constexpr uint32_t kDefaultIdleAfterSecs = 180;
// Two samples this far apart mean the computer slept or the watcher stalled.
inline constexpr int64_t kActivityGapSecs = 120;
// No interval grows past this much continuous sampling.
inline constexpr int64_t kMaxActivityIntervalSecs = 900;

struct ActivityTracker {
    std::optional<OpenActivityInterval> open;
    uint32_t idle_after_secs = kDefaultIdleAfterSecs;
};

// Extends the open interval or closes it and opens the next; answers the one that closed.
std::optional<ActivityInterval> track_activity_sample(ActivityTracker& tracker, UtcTime now, const ActivitySample& sample);

// Takes the open interval out, closed at `at`, so it can be written at once.
std::optional<ActivityInterval> split_activity_interval(ActivityTracker& tracker, UtcTime at);

// The counts of one day window, filled by the statistics queries.
struct DayFacts {
    uint32_t completed_focus = 0;               // focus segments completed
    uint32_t daily_goal = 0;                    // the goal that applies, as passed in
    uint32_t violations = 0;
    int64_t focus_secs = 0;                     // worked seconds of completed focus, manual included
    int64_t focus_secs_in_long_intervals = 0;   // non-idle activity in intervals of 300 s or more
    uint32_t breaks_taken = 0;                  // breaks completed
    uint32_t breaks_total = 0;                  // breaks completed or skipped
    int64_t focus_secs_with_task = 0;           // as focus_secs, segments bound to a task only
    uint32_t habits_done = 0;
    uint32_t habits_total = 0;
    bool operator==(const DayFacts&) const = default;
};

// 0 without a completed focus; otherwise goal 40, few violations 25, deep work 15, breaks 10
// and task focus 10, with due habits weighing a tenth; rounded, halves away from zero.
uint8_t day_quality_score(const DayFacts& facts);

}  // namespace orvane::core
