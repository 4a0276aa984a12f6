// The indexes made at every open that the open list's passes name (INDEXED BY), in the form
// sqlite_schema keeps them. A file of a later version, used unchanged, may have dropped, renamed
// or redefined any of them, so the passes run only where each stands in the file as made here.
#pragma once

#include <array>
#include <string_view>

namespace orvane::storage {

struct NamedIndex {
    std::string_view name;
    std::string_view sql;  // as sqlite_schema keeps it: "CREATE INDEX name ON ..."
};

inline constexpr std::array<NamedIndex, 4> kOpenListIndexes = {{
    // The open list in its own order, read from the index without a sort; a new task goes above
    // the smallest open position, found on the same index.
    {"idx_tasks_open_order", "CREATE INDEX idx_tasks_open_order ON tasks(status, position, created_at DESC, id DESC)"},
    // Each task's focus count and worked sum from the index alone, the worked time's every input
    // included, so the list reads no segment row.
    {"idx_segments_task_focus",
     "CREATE INDEX idx_segments_task_focus"
     " ON segments(task_id, kind, outcome, mode, worked_secs, started_at, ended_at, group_id)"},
    // The open list's focus sums read only the rows they add up, with nothing left to test
    // row by row: every task's completed focus rows that are not open-ended, in task order, those
    // with their own figure apart from those without, whose stamps the first need not carry. The
    // kind and the mode (and the missing figure) only make them cover their statements, which
    // would otherwise open the table.
    {"idx_segments_task_worked",
     "CREATE INDEX idx_segments_task_worked ON segments(task_id, outcome, worked_secs, kind, mode)"
     " WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed', 'manual_completed')"
     " AND mode <> 'open_ended' AND worked_secs IS NOT NULL"},
    {"idx_segments_task_unworked",
     "CREATE INDEX idx_segments_task_unworked"
     " ON segments(task_id, outcome, started_at, ended_at, kind, mode, worked_secs)"
     " WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed', 'manual_completed')"
     " AND mode <> 'open_ended' AND worked_secs IS NULL"},
}};

}  // namespace orvane::storage
