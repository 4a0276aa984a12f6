// The timer's history in `segments`: planned segments stored as one row when they close,
// open-ended segments stored as groups of pieces (one per stretch of running time and local day),
// shortening corrections of finished groups, and the sums, counts and day list the statistics read.
// Windows are half-open [from, to) on `started_at`, compared as "%Y-%m-%dT%H:%M:%SZ" text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/pomodoro.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

// ---- recording ----

// Stores one closed segment; `task_id` naming a task deleted meanwhile is stored as NULL.
Result<int64_t> insert_segment(Store& store, core::SegmentKind kind, std::optional<int64_t> task_id,
                               uint32_t planned_secs, core::UtcTime started_at, core::UtcTime ended_at,
                               core::SegmentOutcome outcome, std::optional<uint32_t> worked_secs);

// insert_segment plus the custom segment's name, in one savepoint (it runs inside a recording).
Result<int64_t> insert_named_segment(Store& store, core::SegmentKind kind, const std::optional<std::string>& custom_name,
                                     std::optional<int64_t> task_id, uint32_t planned_secs, core::UtcTime started_at,
                                     core::UtcTime ended_at, core::SegmentOutcome outcome, uint32_t worked_secs);

struct RecordedPiece {
    int64_t id = 0;
    core::UtcTime started_at;
    core::UtcTime ended_at;
    bool operator==(const RecordedPiece&) const = default;
};

// "<device id>:<start in Unix milliseconds>", the name of an open-ended segment's group.
std::string open_ended_group_id(std::string_view device_id, core::UtcTime started_at);

// The pieces of `spans` cut at local midnights of the day zone (UTC + day_zone_secs); one empty
// piece at `ended_at` when the spans give none.
std::vector<core::TimeSpan> cut_at_local_midnights(std::span<const core::TimeSpan> spans, core::UtcTime ended_at,
                                                   int32_t day_zone_secs);

// Writes the pieces of one hand-over of an open-ended segment. Writing a piece again is a no-op
// that answers the stored row's id. `unrecorded_secs` is shared out in piece order, the last piece
// taking all that is left. Pieces written before a failure are left to the caller's savepoint.
Result<std::vector<RecordedPiece>> record_open_ended_run(Store& store, core::SegmentKind kind,
                                                         std::optional<int64_t> task_id, core::UtcTime started_at,
                                                         core::UtcTime ended_at, std::span<const core::TimeSpan> spans,
                                                         uint64_t unrecorded_secs, bool finished, int32_t day_zone_secs);

// Marks this device's group of the segment started at `started_at` aborted (removed rows stay removed).
Status abort_open_ended_group(Store& store, core::UtcTime started_at);

// The worked seconds of one row, as an SQL expression over `alias` (or `segments`). Overlapping
// open-ended time of different groups counts for the group that started earlier.
std::string worked_secs_sql(std::optional<std::string_view> alias = std::nullopt);

// ---- corrections of finished open-ended groups ----

// {"finished", "versions", "worked_secs"} of a group, removed rows included; one version per
// correction, ordered by its `corrected_at` text.
Result<nlohmann::json> open_ended_group_history(Store& store, std::string_view group_id);

// Shrinks a finished group to `worked_secs` in total, oldest rows keeping theirs first. Refused
// (nothing changes) when the group is not finished or the total would grow. Answers every row's
// start, in row order. `now` stamps `revision_at`; the first form reads the wall clock.
Result<std::vector<core::UtcTime>> correct_open_ended_group(Store& store, std::string_view group_id,
                                                            uint64_t worked_secs);
Result<std::vector<core::UtcTime>> correct_open_ended_group(Store& store, std::string_view group_id,
                                                            uint64_t worked_secs, core::UtcTime now);

// "%Y-%m-%dT%H:%M:%S.<nine digits>Z", the stamp of a correction.
std::string revision_text(core::UtcTime t);

// ---- sums, counts and the day list ----

// Focus seconds of rows with `outcome` (for completed, manually completed rows too).
Result<uint64_t> focus_seconds_with_outcome(Store& store, core::UtcTime from, core::UtcTime to,
                                            core::SegmentOutcome outcome);

struct BreakSeconds {
    uint64_t short_secs = 0;
    uint64_t long_secs = 0;
    bool operator==(const BreakSeconds&) const = default;
};
Result<BreakSeconds> break_seconds_with_outcome(Store& store, core::UtcTime from, core::UtcTime to,
                                                core::SegmentOutcome outcome);

// Completed and manually completed custom segments.
Result<uint64_t> custom_segment_seconds(Store& store, core::UtcTime from, core::UtcTime to);

// Rows of exactly this kind and outcome.
Result<uint32_t> count_segments(Store& store, core::SegmentKind kind, core::SegmentOutcome outcome, core::UtcTime from,
                                core::UtcTime to);

// Distinct open-ended groups with a row that was not removed.
Result<uint32_t> count_open_ended_groups(Store& store, core::UtcTime from, core::UtcTime to);

// Focus segments of any outcome, removed ones included.
Result<uint32_t> count_focus_segments_between(Store& store, core::UtcTime from, core::UtcTime to);

struct SegmentRow {
    std::optional<std::string> custom_name;
    std::optional<int64_t> task_id;
    std::string annotation;
    std::string annotation_history;
    std::string mode;
    std::optional<std::string> group_id;
    bool group_finished = false;
    int64_t id = 0;
    std::string kind;
    std::optional<std::string> task_title;
    std::string started_at;
    std::string ended_at;
    std::string outcome;
    uint64_t worked_secs = 0;
    bool operator==(const SegmentRow&) const = default;
};

// The window's rows but removed ones, by start.
Result<std::vector<SegmentRow>> list_segments_between(Store& store, core::UtcTime from, core::UtcTime to);

}  // namespace orvane::storage
