// Lifetime counts over the whole profile that the achievement ladders compare with their
// thresholds, the rows the longest run of completed focus is walked over, and the facts daily
// quests are chosen from and measured by. Local dates and hours come from the stored UTC text
// through the day zone's SQLite modifier ("+10800 seconds").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

// Raw counts as SQLite gives them (64-bit, sums possibly negative); the caller narrows them.
struct LifetimeCounts {
    int64_t focus_secs = 0;
    int64_t clean_days = 0;
    int64_t most_focus_on_one_task = 0;
    int64_t perfect_days = 0;
    int64_t completed_focus = 0;
    int64_t longest_habit_run = 0;
    int64_t all_habits_days = 0;
    int64_t tasks_done = 0;
    int64_t best_day_focus = 0;
    int64_t bets_won = 0;
    int64_t regime_days = 0;
    int64_t early_focus = 0;
    int64_t late_focus = 0;
    int64_t weekend_days = 0;
    int64_t tokens_earned = 0;
    int64_t tokens_spent = 0;
    int64_t quests_done = 0;
    int64_t long_breaks = 0;
    int64_t thoughts_triaged = 0;
};

// The day_stats counts (focus_secs, clean_days) come first, then the segment and habit ones, then
// the ledger and the rest; the first failure ends the read. Local hours and dates are taken at
// the day zone's offset (seconds east of UTC); a start or creation time that does not read as
// UTC counts nowhere.
Result<LifetimeCounts> read_lifetime_counts(Store& store, int32_t zone_offset);
// Only the counts that counting a day writes to (its day_stats row, its bet, its quests and the
// ledger's earnings), over those of `c`; the others are left as they are.
Status read_day_moved_counts(Store& store, LifetimeCounts& c);

struct FocusRunRow {
    bool focus = false;        // kind 'focus'
    bool completed = false;    // outcome 'completed'
    bool interrupted = false;  // outcome 'aborted' or 'system_sleep'
    uint32_t device = 0;       // the device's number among the rows, by first appearance
    std::optional<int64_t> local_day;  // days since 1970-01-01 of the start in the day zone
    std::optional<int64_t> started;    // Unix seconds
    std::optional<int64_t> ended;
};
// Segments by device, then start (rows whose start does not read first); with a window only
// those started in [from, to). The day zone is an offset in seconds east of UTC.
Result<std::vector<FocusRunRow>> focus_run_rows(Store& store, int32_t zone_offset,
                                                std::optional<std::pair<core::UtcTime, core::UtcTime>> window);

// Whether a completed focus started in [from, to) ended at or after `to` (ran across midnight).
Result<bool> completed_focus_past_end(Store& store, core::UtcTime from, core::UtcTime to);

// ---- quests ----

struct QuestDayFacts {
    std::vector<int64_t> completed_task_ids;
    int64_t morning_focus = 0;
    int64_t completed_focus = 0;
    int64_t violations = 0;
    int64_t skipped_breaks = 0;
    int64_t parked_in_focus = 0;
    int64_t breathed_breaks = 0;
};
// One local day [from, to); morning is a local hour below 14.
Result<QuestDayFacts> quest_day_facts(Store& store, core::UtcTime from, core::UtcTime to, std::string_view modifier);
// Violations of exactly this target in [from, to).
Result<int64_t> target_violations_between(Store& store, std::string_view target, core::UtcTime from, core::UtcTime to);

struct QuestPickCounts {
    int64_t morning_focus = 0;
    int64_t completed_focus = 0;
    std::optional<std::string> top_violation_target;  // none also when its query failed
    std::optional<std::pair<int64_t, int64_t>> oldest_open_task;  // id, age in days; none on failure
    double parked_thoughts = 0;
    double breathing_sessions = 0;
};
// The window [from, to) before today; `now` dates the oldest open task's age.
Result<QuestPickCounts> quest_pick_counts(Store& store, core::UtcTime from, core::UtcTime to, core::UtcTime now,
                                          std::string_view modifier);

}  // namespace orvane::storage
