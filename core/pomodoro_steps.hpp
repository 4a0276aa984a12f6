// The engine's inner steps, shared by the tick and the user's operations. Not for callers
// outside the timer engine: each assumes the state the operations check for first.
#pragma once

#include <optional>
#include <utility>

#include "core/pomodoro.hpp"

namespace orvane::core {

// Opens a new segment of `kind` with its planned length and sets the cycle stage.
SegmentStarted start_segment(Machine& machine, SegmentKind kind, std::optional<int64_t> task,
                             UtcTime at);
// Closes the open planned segment (one must be open) and keeps the chain.
SegmentClosed close_open_segment(Machine& machine, SegmentOutcome outcome, UtcTime at);
// Completes the open planned segment at its end and goes on with the next phase.
TimerEvents finish_planned_segment(Machine& machine, UtcTime at);
// Chooses the phase after the segment just closed, and starts it or lets it wait.
TimerEvents next_phase(Machine& machine, UtcTime at);
// Ends the session; `mended_at_start` is the mend as it was when the operation began.
SessionEnded end_session(Machine& machine, bool mended_at_start);
// Applies a waiting profile, if any.
void apply_pending_profile(Machine& machine);

// Appends one event. Out of line on purpose: g++ 12 warns falsely (maybe-uninitialized) when
// it inlines the move of a freshly built variant into the list.
void push_event(TimerEvents& out, TimerEvent event);
inline TimerEvents one_event(TimerEvent event) {
    TimerEvents out;
    push_event(out, std::move(event));
    return out;
}

}  // namespace orvane::core
