// Which calendar day a moment belongs to. Days are cut with one fixed UTC offset, the day zone,
// stored per database under `day_zone_secs` (seeded once with this computer's offset, never
// rewritten), so every device of an account and the page agree and every day has 24 hours.
// Only the work window is computed in the computer's own (changing) time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/time.hpp"
#include "platform/clock.hpp"

namespace orvane::storage {
class Store;
}

namespace orvane::app {

inline constexpr std::string_view kDayZoneKey = "day_zone_secs";

// Reads the stored offset (seeding this computer's current offset when the key is missing; an
// invalid stored text stays as it is) and publishes it for the whole process. Never fails.
void load_day_zone(storage::Store& store, const platform::Clock& clock = platform::system_clock());
// The published offset, or the computer's current UTC offset while none is published.
int32_t day_zone_offset();
// A stored offset: an optional sign, digits only, within -86399..86399.
std::optional<int32_t> parse_day_zone(std::string_view text);
// Clears the published offset (tests).
void reset_day_zone_for_tests();

// The computer's UTC offset at an instant, daylight saving included.
int32_t local_utc_offset(core::UtcTime at);

core::Date day_of(core::UtcTime t);
core::Date today(const platform::Clock& clock);
core::UtcTime day_start(core::Date d);
// [start of d, start of the next day).
std::pair<core::UtcTime, core::UtcTime> day_bounds(core::Date d);
// "+10800 seconds": the offset as a modifier of SQLite's date functions.
std::string day_zone_modifier();

// The wall-clock time d 00:00 + minutes in the computer's own zone as an instant: a repeated
// hour gives the earlier instant, a skipped one the instant an hour later, else the time as UTC.
core::UtcTime local_minute_instant(core::Date d, uint32_t minutes);
// The part of day d inside the work window [from, to) of local minutes, cut to the day's bounds.
std::pair<core::UtcTime, core::UtcTime> work_window_range(core::Date d, uint32_t from_min, uint32_t to_min);

std::vector<core::Date> days_of(const std::vector<core::UtcTime>& instants);
std::set<core::Date> distinct_days(const std::vector<core::UtcTime>& instants);
// The first (day text, stamp text) pair whose day had ended when the stamp was taken; texts that
// are no date are skipped.
std::optional<core::Date> first_ended_day(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace orvane::app
