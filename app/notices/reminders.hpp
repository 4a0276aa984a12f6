// Task and note reminders: the watcher takes the due ones (marking each as it reads it) and turns
// them into reminder notices; the snooze moves one by ten minutes or to nine tomorrow.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/events/event_payloads.hpp"
#include "app/ground/state.hpp"
#include "core/time.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::app::notices {

using storage::DueReminder;

// Due rows, each marked as reminded; a row whose mark failed is left for a later pass.
std::vector<DueReminder> take_due_task_reminders(AppState& state, core::UtcTime now);
std::vector<DueReminder> take_due_note_reminders(AppState& state, core::UtcTime now);

// "title — first line", cut to 80 scalars with "…".
std::string reminder_label(bool english, std::string_view title, std::string_view text);
// Kind "task_reminder" or "note_reminder"; urgent, keyed by its due minute.
Notice reminder_notice(bool english, std::string_view kind, const DueReminder& due, core::UtcTime now);

// 09:00 of tomorrow's local date in the system's zone; now + 1 day when that time is not one instant.
core::UtcTime tomorrow_at_nine(core::UtcTime now);

}  // namespace orvane::app::notices
