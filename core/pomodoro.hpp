// The timer engine: the persisted timer state (`Machine`), its plan records, and the pure steps
// that move it through focus, breaks and the custom segment. Every function takes the time from
// its caller and returns the steps it took as `TimerEvent` records for the caller to commit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/time.hpp"

namespace orvane::core {

enum class SegmentKind : uint8_t { focus, break_short, break_long, custom };
enum class SegmentOutcome : uint8_t { completed, manual_completed, aborted, skipped, system_sleep };
enum class SegmentMode : uint8_t { scheduled, open_ended };
// `continue` is a keyword; its text form is still "continue".
enum class GapPolicy : uint8_t { sleep, continue_ };
enum class ChainLoss : uint8_t { hold, abort };
enum class UnknownUrlPolicy : uint8_t { skip, block };

// Snake_case text forms, as stored and sent. The readers take only the exact texts.
std::string_view to_text(SegmentKind v);
std::string_view to_text(SegmentOutcome v);
std::string_view to_text(SegmentMode v);
std::string_view to_text(GapPolicy v);
std::string_view to_text(ChainLoss v);
std::string_view to_text(UnknownUrlPolicy v);
std::optional<SegmentKind> segment_kind_from_text(std::string_view text);
std::optional<SegmentOutcome> segment_outcome_from_text(std::string_view text);
std::optional<SegmentMode> segment_mode_from_text(std::string_view text);
std::optional<GapPolicy> gap_policy_from_text(std::string_view text);
std::optional<ChainLoss> chain_loss_from_text(std::string_view text);
std::optional<UnknownUrlPolicy> unknown_url_policy_from_text(std::string_view text);

// One stretch of real running time of an open-ended segment.
struct TimeSpan {
    UtcTime started_at;
    UtcTime ended_at;
    bool operator==(const TimeSpan&) const = default;
};

// The planned lengths in force; the defaults are the application's built-in settings.
struct Durations {
    uint32_t focus_secs = 1500;
    uint32_t break_short_secs = 300;
    uint32_t break_long_secs = 900;
    uint8_t long_break_every = 4;  // focus segments per cycle
    bool operator==(const Durations&) const = default;
};

// The user's own segment. A default-built one is `default_custom_segment()`.
struct CustomSegment {
    bool enabled = false;
    std::string name = "Личное время";
    uint32_t duration_secs = 900;
    // Absent: after the long break; 0: at the start of every cycle; n: after cycle stage n.
    std::optional<uint8_t> after_stage;
    bool autostart = true;
    std::vector<std::string> blocked_apps;
    std::vector<std::string> blocked_sites;
    bool operator==(const CustomSegment&) const = default;
};

struct WindowsProfileAccess {
    uint32_t grace_secs = 0;
    UnknownUrlPolicy unknown_url_policy = UnknownUrlPolicy::skip;
    std::vector<std::string> focus_sites;
    std::vector<std::string> focus_apps;
    std::vector<std::string> break_sites;
    std::vector<std::string> break_apps;
    bool operator==(const WindowsProfileAccess&) const = default;
};

struct TimerProfile {
    std::string id;
    std::string name;
    std::string revision;
    uint32_t position = 0;
    bool deleted = false;
    Durations durations;
    bool autostart_focus = false;
    bool autostart_break = false;
    CustomSegment custom_segment;
    std::optional<WindowsProfileAccess> windows;
    bool operator==(const TimerProfile&) const = default;
};

// The segment that is running or paused. Without `planned` it is open-ended (unplanned).
struct OpenSegment {
    std::optional<std::string> custom_name;
    SegmentKind kind = SegmentKind::focus;
    std::optional<int64_t> task_id;
    std::optional<Duration> planned;
    Duration elapsed;
    bool paused = false;
    UtcTime started_at;
    UtcTime last_tick;            // `elapsed` is counted up to here; while paused, the last advance
    std::vector<TimeSpan> spans;  // open-ended only: running time not yet handed over
    Duration recorded_elapsed;    // open-ended only: part of `elapsed` already handed over
    bool sleep_paused = false;    // paused by a gap, not by the user
    bool operator==(const OpenSegment&) const = default;
};

// The waiting state saved while an open-ended segment runs.
struct ReturnTo {
    bool active = false;
    std::optional<SegmentKind> awaiting;
    std::optional<UtcTime> awaiting_since;
    bool operator==(const ReturnTo&) const = default;
};

// The whole timer state; every field is persisted. A default-built one is a new machine with
// the built-in durations and no autostart.
struct Machine {
    std::optional<TimerProfile> timer_profile;
    std::optional<TimerProfile> pending_profile;  // applied at the next cycle boundary or session end
    CustomSegment custom_segment;
    std::optional<SegmentKind> custom_resume;  // what follows a custom segment placed inside the cycle
    bool custom_used = false;
    uint8_t cycle_stage = 0;  // focus k is stage 2k-1, the break after it 2k; saturates at 255
    std::optional<ReturnTo> return_to;
    Durations durations;
    bool autostart_focus = false;
    bool autostart_break = false;
    bool session_active = false;
    std::optional<OpenSegment> current;
    std::optional<SegmentKind> awaiting;
    uint8_t focus_streak = 0;  // focus segments completed since the session start or long break
    uint32_t chain = 0;        // focus segments completed in a row, across sessions
    std::optional<UtcTime> awaiting_since;
    bool mended = false;  // one-time protection of the chain
    std::optional<ChainLoss> chain_lost;
    Duration hold = Duration::from_secs(300);  // how long a wait may last before the chain is lost
    std::optional<int64_t> sticky_task;
    SegmentKind last_kind = SegmentKind::focus;
    std::optional<UtcTime> last_seen;
    GapPolicy gap = GapPolicy::sleep;
    bool companion = false;     // mirrors a session owned by another device
    bool shared_owner = false;  // owns a session shared with the phone
    bool operator==(const Machine&) const = default;
};

// A piece of an open-ended segment handed over for recording.
struct OpenEndedPiece {
    SegmentKind kind = SegmentKind::focus;
    bool finished = false;
    UtcTime started_at;  // the segment's start: names its group in storage
    UtcTime ended_at;
    uint64_t unrecorded_secs = 0;
    std::vector<TimeSpan> spans;
    std::optional<int64_t> task_id;
    bool operator==(const OpenEndedPiece&) const = default;
};
struct SleepPaused {
    bool operator==(const SleepPaused&) const = default;
};
struct SegmentStarted {
    SegmentKind kind = SegmentKind::focus;
    uint32_t planned_secs = 0;  // 0 for an open-ended segment
    std::optional<int64_t> task_id;
    bool operator==(const SegmentStarted&) const = default;
};
struct SegmentClosed {
    SegmentOutcome outcome = SegmentOutcome::completed;
    SegmentKind kind = SegmentKind::focus;
    uint32_t planned_secs = 0;
    uint32_t worked_secs = 0;
    UtcTime started_at;
    UtcTime ended_at;
    std::optional<std::string> custom_name;
    std::optional<int64_t> task_id;
    bool operator==(const SegmentClosed&) const = default;
};
struct AwaitingNext {
    SegmentKind kind = SegmentKind::focus;
    bool operator==(const AwaitingNext&) const = default;
};
struct CycleCompleted {
    uint32_t chain = 0;
    bool operator==(const CycleCompleted&) const = default;
};
struct SessionEnded {
    bool operator==(const SessionEnded&) const = default;
};

using TimerEvent = std::variant<OpenEndedPiece, SleepPaused, SegmentStarted, SegmentClosed,
                                AwaitingNext, CycleCompleted, SessionEnded>;
// In the order the steps happened; empty when nothing needs committing.
using TimerEvents = std::vector<TimerEvent>;

// A difference counts as a gap (sleep) when its whole seconds reach this.
inline constexpr uint64_t kGapSecs = 120;
// One advance works off at most this many segments that ended inside a gap; later advances
// go on with the rest, so even all-zero lengths with autostart end.
inline constexpr int kMaxCatchUpSegments = 1000;

// A machine at rest with the default custom segment.
Machine new_machine(Durations durations, bool autostart_focus, bool autostart_break);
CustomSegment default_custom_segment();
// The length a reminder expects: 900 for `custom`, whatever the custom segment's own length.
uint32_t planned_secs_for_kind(const Durations& durations, SegmentKind kind);

// The tick: counts running time, closes planned segments on time (catching up through a gap
// under `continue`), ends the session after a gap under `sleep`, and runs the chain hold.
TimerEvents advance_machine(Machine& machine, UtcTime now);
// What is left of the chain hold; absent without a chain, with a segment open or with no wait.
std::optional<Duration> chain_hold_remaining(const Machine& machine, UtcTime now);
// Takes the profile's plan; the running segment, the cycle and the chain stay.
void machine_apply_profile(Machine& machine, const TimerProfile& profile);

// The user's operations. Each returns the advance's events (if it advances) followed by its
// own; one that does not apply changes nothing beyond its advance.
TimerEvents machine_start(Machine& machine, UtcTime now, std::optional<int64_t> task);
TimerEvents machine_next(Machine& machine, UtcTime now);
TimerEvents machine_skip(Machine& machine, UtcTime now);
TimerEvents machine_pause(Machine& machine, UtcTime now);
// Resumes a paused segment; false when none was paused. Never advances and reports no event.
bool machine_resume(Machine& machine, UtcTime now);
TimerEvents machine_stop(Machine& machine, UtcTime now);
TimerEvents machine_switch(Machine& machine, SegmentKind kind, UtcTime now);
TimerEvents machine_set_task(Machine& machine, std::optional<int64_t> task, UtcTime now);
TimerEvents machine_start_unplanned(Machine& machine, SegmentKind kind, UtcTime now,
                                    std::optional<int64_t> task);
TimerEvents machine_finish_open_ended(Machine& machine, UtcTime now);

// Validation of profiles, custom segments and durations: the Russian text of the first rule
// broken, absent when valid.
std::optional<std::string> validate_custom_segment(const CustomSegment& segment);
std::optional<std::string> validate_timer_profile(const TimerProfile& profile);

struct DurationsCheck {
    enum class Result : uint8_t { Valid, NoLongBreak, OutOfRange };
    Result result = Result::Valid;
    // OutOfRange only: the first wrong length (0 focus, 1 short break, 2 long break) and the
    // allowed range in minutes.
    uint8_t field = 0;
    uint32_t min_minutes = 0;
    uint32_t max_minutes = 0;
    bool operator==(const DurationsCheck&) const = default;
};
DurationsCheck check_profile_durations(const Durations& durations);

// True when the choice governs the machine now, false when it waits for the cycle boundary
// (a session is active); an error text when the profile is refused.
std::expected<bool, std::string> machine_select_profile(Machine& machine, const TimerProfile& profile);
// Takes the rebuilt site/app policy (and the revision of the same profile) into both profiles.
void machine_refresh_profile(Machine& machine, const TimerProfile& profile);
// Back to the global settings: the caller then sets durations, autostart and the custom segment.
void machine_clear_profiles(Machine& machine);
// Takes the segment when it is valid (true); else changes nothing (false).
bool machine_set_custom_segment(Machine& machine, const CustomSegment& segment);

struct TimerProfileRef {
    std::string id;
    std::string name;
    std::string revision;
    bool operator==(const TimerProfileRef&) const = default;
};
TimerProfileRef timer_profile_ref(const TimerProfile& profile);

}  // namespace orvane::core
