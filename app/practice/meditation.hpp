// Breathing practices in the application: the start checks, the four ends and their one
// recording step, the hand-over of a finished minute before focus, and the two answers the
// pages read (the moment's state and the journal). Everything here runs with the state's lock
// held; the live practice lives in memory only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "app/phone/phone_away.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app {

class App;

using PracticeStatus = std::expected<void, std::string>;

// Exactly "solo", "prefocus" or "cooldown"; every other text, and none, is a break.
PracticeContext practice_context_from(const std::optional<std::string>& text);
std::string_view practice_context_name(PracticeContext context);
std::string_view practice_outcome_name(PracticeOutcome outcome);

// Seconds until another break practice may start on this device (0: none to wait).
int64_t last_break_practice_end(AppState& state, core::UtcTime now);
bool cooldown_due(AppState& state, core::UtcTime now);

// The checks in order; on success the practice is live. The refusal in the interface language.
PracticeStatus check_practice_start(AppState& state, core::UtcTime now, std::string_view code, uint32_t secs,
                                    PracticeContext context, std::optional<int64_t> task_id);

// Removes the live practice and records it: the row and its experience in one savepoint, the
// day recounted for a completed one, the result held. The practice is gone even on failure.
PracticeStatus record_practice_outcome(AppState& state, LivePractice live, PracticeOutcome outcome,
                                       core::UtcTime end, core::UtcTime now);

// The watcher's step: broken after 10 s away, completed at the planned end. Whether one ended.
bool finish_due_practice(AppState& state, core::UtcTime now, bool away);
// A segment closed at `time`, or one started / the timer stopped with `time` as the moment.
void end_practice_with_segment(AppState& state, core::UtcTime time, core::UtcTime now);
// What a committed batch of timer events means for the live practice, in the order they came;
// a started short or long break also clears `break_practice_done`, a session end drops a
// pending focus after breathing.
void end_practice_for_batch(AppState& state, const core::TimerEvents& batch, core::UtcTime now);
PracticeStatus give_up_practice(AppState& state, core::UtcTime now);

// Takes the pending hand-over and changes the Machine; the events to commit (maybe none).
core::TimerEvents start_focus_after_breathing(AppState& state, core::UtcTime now);
// start_focus_after_breathing and the commit of its events; the Machine is restored when the
// commit fails.
PracticeStatus run_focus_after_breathing(App& app, AppState& state, core::UtcTime now);


Json meditation_state(AppState& state, core::UtcTime now);
Json meditation_journal(AppState& state, core::UtcTime now);

}  // namespace orvane::app
