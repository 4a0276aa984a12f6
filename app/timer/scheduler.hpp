// The timer's notices: the morning routine's gate and task reminder, and the notices queued by
// the segment recording (parked thoughts at a break, a task past its estimate). Builders append
// to the state's pending notices with the lock held and never fail.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/events/event_payloads.hpp"
#include "app/ground/state.hpp"
#include "core/date.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app {

// The watcher's morning gate: the day waiting for its morning routine and the last day seen.
struct MorningGate {
    std::optional<core::Date> pending;
    std::optional<core::Date> last_seen;
};

// The minute of the computer's clock from which the morning routine may run: `work_from_min`
// when it lies after 06:00 and before `work_to_min`, else 06:00.
uint32_t morning_threshold(uint32_t work_from_min, uint32_t work_to_min);

// One pass of the gate. A new day becomes pending (`new_day` is set: the unclosed days are
// closed before the routine runs); the pending day is answered, and cleared, once the local minute has reached
// the threshold while the user was active within the last minute.
struct MorningStep {
    bool new_day = false;
    std::optional<core::Date> run;
};
MorningStep morning_gate_step(MorningGate& gate, core::Date today, uint32_t local_minute, uint64_t idle_secs,
                              uint32_t threshold);

// The reminder of tasks due on `day` or overdue, from the open tasks' due dates; none when
// neither count is positive.
std::optional<Notice> task_reminder_notice(bool english, const std::vector<std::optional<std::string>>& due_dates,
                                           core::Date day);
// Appends the morning notices of `day`: the day and week summaries (with the statistics), then
// the task reminder.
void push_morning_notice(AppState& state, core::Date day);

// "В парковке {thoughts}" when an unsorted parked thought is at least a day old.
void parked_notes_notice(AppState& state, core::UtcTime now);
// "«{title}» — {done} из {estimate} по оценке" when the task's done focus blocks passed its estimate.
void estimate_overrun_notice(AppState& state, int64_t task_id);
// At a session's end late in the day (from the working day's end, else 18:00 by the computer's
// clock): the summary of today so far.
void session_end_summary(AppState& state, core::UtcTime now);
// The notice of a task that went past its estimate (shared by the builder and its tests).
Notice overrun_notice(bool english, int64_t task_id, std::string_view title, uint32_t done, uint32_t estimate);
Notice parked_notice(bool english, uint32_t count, core::Date today);

class App;

// The day's part of a watcher pass, before the timer moves: on the first pass of a day (and of a
// run) the unclosed days are closed, then the morning routine may run (on the computer's own
// clock). True on the first pass of a day.
bool watcher_day_step(AppState& state, MorningGate& gate, core::UtcTime now, uint64_t idle_secs);
// The day's part, then the timer advanced and committed (restored when the commit fails), on the
// program's clock. The error text is the commit's.
// `committed` receives the advance's batch when its commit went through; `new_day` is set on the
// first pass of a day.
std::expected<void, std::string> timer_watcher_step(App& app, AppState& state, MorningGate& gate, uint64_t idle_secs,
                                                    core::TimerEvents* committed = nullptr, bool* new_day = nullptr);

}  // namespace orvane::app
