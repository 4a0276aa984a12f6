// Calendar dates (proleptic Gregorian) and the one parser for dates given as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace orvane::core {

struct Date {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    auto operator<=>(const Date&) const = default;
};

bool is_valid_date(int year, int month, int day);
unsigned days_in_month(int year, unsigned month);

// Days since 1970-01-01, and back.
int64_t days_from_date(Date d);
Date date_from_days(int64_t days);

// 0 = Monday .. 6 = Sunday.
unsigned iso_weekday(Date d);

// A four-digit year 0001-9999, a one- or two-digit month and day, a real calendar date.
std::optional<Date> parse_date(std::string_view text);
// "YYYY-MM-DD", zero-padded.
std::string format_date(Date d);
// The next or previous day within 0001-01-01..9999-12-31; nullopt past either end.
std::optional<Date> next_day(Date d);
std::optional<Date> prev_day(Date d);
Date add_days(Date d, int64_t days);

// The calendar day of an instant at a fixed offset from UTC (the day zone, in seconds).
Date local_date(UtcTime t, int64_t offset_secs);
// The UTC instant of local midnight starting the given day at that offset.
UtcTime local_midnight(Date d, int64_t offset_secs);

// year * 10000 + month * 100 + day, the integer day reference of the ledgers.
int64_t day_ref(Date d);

}  // namespace orvane::core
