// The user's tasks and their steps: the open list in the user's own order with focus counts,
// the done list, single-column edits, completion, reminders, deletion and the two reorders.
// Setters write only their own columns; `updated_at` is the schema triggers' business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct TaskStep {
    int64_t id = 0;
    std::string title;
    bool done = false;

    bool operator==(const TaskStep&) const = default;
};

struct Task {
    int64_t id = 0;
    std::optional<int64_t> list_id;
    std::string title;
    std::string notes;
    std::optional<uint32_t> estimate_pomodoros;
    std::string status;
    std::string priority;
    std::optional<std::string> due_date;
    uint32_t done_pomodoros = 0;
    uint64_t focus_secs = 0;
    int64_t position = 0;
    std::optional<std::string> remind_at;
    std::optional<std::string> reminded_at;
    std::string created_at;
    std::vector<TaskStep> steps;

    bool operator==(const Task&) const = default;
};

struct DoneTask {
    int64_t id = 0;
    std::optional<int64_t> list_id;
    std::string title;
    std::string notes;
    std::optional<uint32_t> estimate_pomodoros;
    std::string completed_at;
    std::string created_at;
    std::string priority;
    std::optional<std::string> due_date;
    uint32_t done_pomodoros = 0;
    uint64_t focus_secs = 0;
    std::vector<TaskStep> steps;
};

// A reminder that is due, of a task (body: its notes) or of a note (body: its first line).
struct DueReminder {
    int64_t id = 0;
    std::string title;
    std::string body;
    std::string remind_at;

    bool operator==(const DueReminder&) const = default;
};

Result<std::vector<Task>> list_open_tasks(Store& store);
// The open list's two statements (the rows with their focus counts; the steps of open tasks in
// list-building order), named for the benchmarks.
const std::string& open_tasks_sql();
inline constexpr std::string_view kOpenTaskStepsSql =
    "SELECT st.task_id, st.id, st.title, st.done FROM task_steps st JOIN tasks t ON t.id = st.task_id"
    " WHERE t.status = 'open' ORDER BY st.task_id, st.position, st.created_at, st.id";
// One open task as the list reads it, for a caller that writes it out at once: the views are
// good only during the call they are handed to.
struct OpenTaskView {
    struct Step {
        int64_t id = 0;
        std::string_view title;
        bool done = false;
    };
    int64_t id = 0;
    std::optional<int64_t> list_id;
    std::string_view title;
    std::string_view notes;
    std::optional<uint32_t> estimate_pomodoros;
    std::string_view status;
    std::string_view priority;
    std::optional<std::string_view> due_date;
    uint32_t done_pomodoros = 0;
    uint64_t focus_secs = 0;
    int64_t position = 0;
    std::optional<std::string_view> remind_at;
    std::optional<std::string_view> reminded_at;
    std::string_view created_at;
    std::span<const Step> steps;
};
// The open list of list_open_tasks, row by row in the same order with the same values, without
// an object per task: the focus sums come from passes over partial indexes of the rows they add
// up (made at open), the steps from one read of the open tasks' own. on_task is called while the
// list's statement runs, so it must not write to the store; an exception it throws stops the list
// and comes out of the call.
Status for_each_open_task(Store& store, const std::function<void(const OpenTaskView&)>& on_task);
// Most recently completed first.
Result<std::vector<DoneTask>> list_done_tasks(Store& store, uint32_t limit);
// Opens the task at the top of the open list (the smallest position minus one).
Result<int64_t> insert_task(Store& store, std::string_view title, std::optional<int64_t> list_id,
                            std::optional<uint32_t> estimate, std::string_view priority,
                            std::optional<std::string_view> due_date, core::UtcTime now);

// Each edit returns the rows changed (0 for an id of no task).
Result<int64_t> set_task_title(Store& store, int64_t id, std::string_view title);
Result<int64_t> set_task_notes(Store& store, int64_t id, std::string_view notes);
Result<int64_t> set_task_list(Store& store, int64_t id, std::optional<int64_t> list_id);
Result<int64_t> set_task_due_date(Store& store, int64_t id, std::optional<std::string_view> due_date);
Result<int64_t> set_task_estimate(Store& store, int64_t id, std::optional<uint32_t> estimate);
Result<int64_t> set_task_priority(Store& store, int64_t id, std::string_view priority);
Result<int64_t> complete_task(Store& store, int64_t id, core::UtcTime at);
Result<int64_t> reopen_task(Store& store, int64_t id);
// Steps go with the task; notes, segments and task instances keep their rows without it.
Result<int64_t> delete_task(Store& store, int64_t id);
Result<bool> task_exists(Store& store, int64_t id);
// 1 when the id names an open task, else 0.
Result<int64_t> query_open_task_count(Store& store, int64_t id);
// What a note made from the task takes over, of a task of any status; nullopt for no task.
struct TaskForNote {
    std::string title;
    std::string notes;
    std::optional<int64_t> list_id;
};
Result<std::optional<TaskForNote>> query_task_for_note(Store& store, int64_t id);
// The due date of the task while it is open (nullopt: not open, or no due date).
Result<std::optional<std::string>> open_task_due_date(Store& store, int64_t id);
// Whether an open task is due on or before `date` (texts compared byte by byte).
Result<bool> any_open_task_due_by(Store& store, std::string_view date);
// The named open tasks take the places they held in the order given; then every open task is
// renumbered 0..n-1 in list order. One transaction.
Status reorder_open_tasks(Store& store, std::span<const int64_t> ids);

// Arms (or with nullopt disarms) the reminder and clears its delivery mark.
Result<int64_t> set_task_reminder(Store& store, int64_t id, std::optional<core::UtcTime> at);
Result<std::vector<DueReminder>> due_task_reminders(Store& store, core::UtcTime now);
Result<int64_t> mark_task_reminded(Store& store, int64_t id, core::UtcTime at);

// ---- steps (task_steps.cpp); every statement filters on both the task and the step id ----

// One past the task's last step position.
Result<int64_t> insert_task_step(Store& store, int64_t task_id, std::string_view title, core::UtcTime now);
// Renaming to the same title changes nothing, so nothing is stamped or queued.
Result<int64_t> set_task_step_title(Store& store, int64_t task_id, int64_t step_id, std::string_view title);
Result<int64_t> toggle_task_step(Store& store, int64_t task_id, int64_t step_id);
Result<int64_t> delete_task_step(Store& store, int64_t task_id, int64_t step_id);
// The named steps exchange the positions they held, in the order given; no renumbering.
Status reorder_task_steps(Store& store, int64_t task_id, std::span<const int64_t> step_ids);

}  // namespace orvane::storage
