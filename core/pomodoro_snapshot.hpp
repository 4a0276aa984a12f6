// What the front end and the phone see of the timer: the snapshot every timer command answers,
// the end time of the running segment, and the copies of the machine sent to other devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/pomodoro.hpp"

namespace orvane::core {

struct CustomSegmentSnapshot {
    bool enabled = false;
    std::string name;
    uint32_t duration_secs = 0;
    std::optional<uint8_t> after_stage;
    bool autostart = false;
    uint64_t blocked_count = 0;  // blocked apps plus blocked sites
    bool operator==(const CustomSegmentSnapshot&) const = default;
};

struct TimerSnapshot {
    std::optional<TimerProfileRef> timer_profile;
    std::optional<TimerProfileRef> pending_profile;
    std::optional<std::string> custom_name;
    CustomSegmentSnapshot custom_segment;
    SegmentMode mode = SegmentMode::scheduled;
    uint64_t elapsed_secs = 0;
    bool sleep_paused = false;
    bool active = false;
    std::optional<SegmentKind> kind;
    std::optional<SegmentKind> awaiting;
    bool paused = false;
    uint32_t remaining_secs = 0;
    uint32_t planned_secs = 0;
    std::optional<int64_t> task_id;
    uint8_t focus_streak = 0;
    uint32_t chain = 0;
    std::optional<uint32_t> chain_hold_secs;
    bool chain_mended = false;
    std::optional<ChainLoss> chain_lost;
    uint32_t hold_secs = 0;
    bool enforcement_active = false;
    bool operator==(const TimerSnapshot&) const = default;
};

// Everything time-dependent is as of the last advance; callers advance first for a fresh view.
TimerSnapshot build_timer_snapshot(const Machine& machine);
// When the running planned segment ends; absent when none runs, it is paused or open-ended.
std::optional<UtcTime> segment_end_time(const Machine& machine);
// What is left of a paused planned segment; absent otherwise.
std::optional<Duration> paused_remaining(const Machine& machine);
// A copy for the phone when a focus is running (not paused).
std::optional<Machine> machine_share_copy(const Machine& machine);
// A copy for other devices while a segment is open or a phase waits in a session.
std::optional<Machine> machine_remote_copy(const Machine& machine);

}  // namespace orvane::core
