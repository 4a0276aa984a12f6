// The day zone as counting reads it: the local date of an instant, the first instant of a date,
// the SQLite modifier for local dates inside queries, and the first day stamped after its end.
// Everything the counting does per day goes through these four.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/time.hpp"

namespace orvane::app::stats {

core::Date local_day(core::UtcTime t);
core::UtcTime local_day_start(core::Date d);
std::string local_zone_modifier();
// (date text, computed_at text) pairs in order: the first date counted at or after its end.
std::optional<core::Date> first_closed_day(const std::vector<std::pair<std::string, std::string>>& stamps);

// The day window [start of d, start of d + 1).
inline std::pair<core::UtcTime, core::UtcTime> day_window(core::Date d) {
    return {local_day_start(d), local_day_start(core::add_days(d, 1))};
}

// Until the application's day module is wired in, the zone is set here (tests, start-up).
void set_counting_zone(int32_t offset_secs);

}  // namespace orvane::app::stats
