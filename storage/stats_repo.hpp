// Computed facts per calendar day of the day zone in `day_stats`, and the counting queries over a
// half-open window of UTC instants [from, to) that those facts are made of. A segment belongs to
// the day it started in, whatever its length. Rows are keyed by the local date "YYYY-MM-DD".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/activity.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct DayStats {
    std::string date;
    int64_t focus_secs = 0;
    uint32_t completed_focus = 0;
    uint32_t violations_count = 0;
    uint8_t quality_score = 0;
    int64_t xp_earned = 0;
    int64_t tokens_spent = 0;
    bool operator==(const DayStats&) const = default;
};

// Activity intervals shorter than this add nothing to a day's deep work.
inline constexpr int64_t kLongIntervalSecs = 300;

// The day zone as SQLite's date modifier: "+10800 seconds", "-3600 seconds".
std::string day_zone_modifier(int32_t day_zone_secs);

// Writes the whole row; nothing of an earlier row for the date survives.
Status upsert_day_stats(Store& store, std::string_view date, const core::DayFacts& facts, uint8_t quality_score,
                        uint32_t aborted_focus, int64_t xp_earned, int64_t tokens_spent, uint32_t daily_goal,
                        core::UtcTime now);

// Changes an existing row only.
Status set_day_xp(Store& store, std::string_view date, int64_t xp_earned);

// Rows with from <= date <= to, by date.
Result<std::vector<DayStats>> day_stats_between(Store& store, std::string_view from, std::string_view to);

// nullopt for no row and for a day counted before goals were kept.
Result<std::optional<uint32_t>> daily_goal_for(Store& store, std::string_view date);

// (date, goal) of every row with a goal, in no particular order.
Result<std::vector<std::pair<std::string, uint32_t>>> daily_goal_history(Store& store);

// (date, computed_at) of the latest rows before `before`, newest first.
Result<std::vector<std::pair<std::string, std::string>>> recent_day_stamps(Store& store, std::string_view before,
                                                                          uint32_t limit);

// Completed focus counts of the latest days before `before` that had any, newest first.
Result<std::vector<uint32_t>> recent_completed_focus(Store& store, std::string_view before, uint32_t limit);

// Every local date with anything recorded, ascending; `modifier` from day_zone_modifier.
Result<std::vector<std::string>> active_dates(Store& store, std::string_view modifier);

// The facts of one day window; habits are left at 0 for the caller.
Result<core::DayFacts> day_activity_counts(Store& store, core::UtcTime from, core::UtcTime to, uint32_t daily_goal);

// Non-idle activity inside completed focus of the window, from intervals of at least `min_secs`;
// clipped to the segment for open-ended pieces, whole for planned segments.
Result<int64_t> long_interval_focus_secs(Store& store, core::UtcTime from, core::UtcTime to, int64_t min_secs);

Status clear_day_stats(Store& store);
// Rows of dates after `date`.
Status delete_day_stats_after(Store& store, std::string_view date);
// The first date with a row; nullopt when there is none.
Result<std::optional<std::string>> first_day_stats_date(Store& store);

// ---- statistics checkpoints: the streak state (as JSON) after each day counted by a rebuild ----

struct StatsCheckpoint {
    std::string date;
    std::string state;
    bool operator==(const StatsCheckpoint&) const = default;
};
Status upsert_stats_checkpoint(Store& store, std::string_view date, std::string_view state);
// The last checkpoint strictly before `date`.
Result<std::optional<StatsCheckpoint>> checkpoint_before(Store& store, std::string_view date);
Status delete_checkpoints_from(Store& store, std::string_view date);   // date >= given
Status delete_checkpoints_after(Store& store, std::string_view date);  // date > given
Status clear_checkpoints(Store& store);

// ---- rows parked by synchronisation for a statistics replay ----

struct PendingStatsRow {
    std::string table_name;
    std::string payload;
    bool operator==(const PendingStatsRow&) const = default;
};
// In order of arrival; tasks without a completion time and notes that are not parked thoughts are
// left out (they point at no day). Clearing removes every row.
Result<std::vector<PendingStatsRow>> list_pending_stats(Store& store);
Status clear_pending_stats(Store& store);

}  // namespace orvane::storage
