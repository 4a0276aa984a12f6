// The statistics read commands as functions of one store, so the command bodies, the tests and
// the benchmarks run the same code. The callers hold the AppState lock; nothing here writes.
// Errors are the user's texts, already in the interface language.
#pragma once

#include <string_view>

#include "app/days/counting.hpp"
#include "app/dispatch/dispatch.hpp"
#include "app/dispatch/json.hpp"
#include "storage/activity_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/stats_repo.hpp"
#include "storage/violations_repo.hpp"

namespace orvane::app::stats {

// The longest range the period commands take, both ends counted.
inline constexpr int64_t kMaxRangeDays = 366;
// The refusal of a date that is no calendar day (or has no next day).
inline constexpr std::string_view kBadDate = "неверная дата";

Json segment_row_json(const storage::SegmentRow& s);
Json day_facts_json(const core::DayFacts& f);
Json violation_json(const storage::Violation& v);
Json day_stats_json(const storage::DayStats& d);

// stats_today at `now`.
Out<Json> today_stats(storage::Store& store, core::UtcTime now, bool english);
// stats_day of a "YYYY-MM-DD" text.
Out<Json> day_detail(storage::Store& store, std::string_view date, core::UtcTime now, bool english);
// stats_break_secs: date -> BreakSeconds (by kind) or short + long seconds.
Out<Json> break_seconds_by_day(storage::Store& store, std::string_view from, std::string_view to, bool by_kind,
                               bool english);
Out<Json> violation_stats(storage::Store& store, core::UtcTime now, bool english);
// The median of the latest seven days with completed focus before today, or null.
Out<Json> goal_hint(storage::Store& store, core::UtcTime now, bool english);
// stats_apps: the report with totals, or only its rows.
Out<Json> app_report(storage::Store& store, std::string_view from, std::string_view to, std::string_view kind,
                     bool totals, bool english);

// The merge key of a program or site name: the lower-case file stem of a path or an .exe name,
// else the ASCII-lower-cased name.
std::string app_key(std::string_view name);

}  // namespace orvane::app::stats

namespace orvane::app::cmd {

void register_stats_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
