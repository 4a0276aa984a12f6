#include "core/date.hpp"

namespace orvane::core {

namespace {
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && static_cast<unsigned>(day) <= days_in_month(year, month);
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t days_from_date(Date d) {
    int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (d.month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date date_from_days(int64_t z) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return Date{static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d};
}

unsigned iso_weekday(Date d) {
    int64_t days = days_from_date(d);  // 1970-01-01 was a Thursday (3)
    int64_t w = (days + 3) % 7;
    return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

std::optional<Date> parse_date(std::string_view s) {
    auto number = [&](size_t& pos, size_t min_len, size_t max_len, int& out) {
        size_t start = pos;
        out = 0;
        while (pos < s.size() && pos - start < max_len && s[pos] >= '0' && s[pos] <= '9')
            out = out * 10 + (s[pos++] - '0');
        return pos - start >= min_len;
    };
    size_t pos = 0;
    int y, m, d;
    if (!number(pos, 4, 4, y) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!number(pos, 1, 2, m) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!number(pos, 1, 2, d) || pos != s.size()) return std::nullopt;
    if (y < 1 || !is_valid_date(y, m, d)) return std::nullopt;
    return Date{y, static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

std::string format_date(Date d) {
    char buf[16];
    int y = d.year < 0 ? 0 : d.year;
    buf[0] = static_cast<char>('0' + y / 1000 % 10);
    buf[1] = static_cast<char>('0' + y / 100 % 10);
    buf[2] = static_cast<char>('0' + y / 10 % 10);
    buf[3] = static_cast<char>('0' + y % 10);
    buf[4] = '-';
    buf[5] = static_cast<char>('0' + d.month / 10);
    buf[6] = static_cast<char>('0' + d.month % 10);
    buf[7] = '-';
    buf[8] = static_cast<char>('0' + d.day / 10);
    buf[9] = static_cast<char>('0' + d.day % 10);
    return std::string(buf, 10);
}

std::optional<Date> next_day(Date d) {
    Date n = date_from_days(days_from_date(d) + 1);
    if (n.year > 9999) return std::nullopt;
    return n;
}

std::optional<Date> prev_day(Date d) {
    Date p = date_from_days(days_from_date(d) - 1);
    if (p.year < 1) return std::nullopt;
    return p;
}

Date add_days(Date d, int64_t days) { return date_from_days(days_from_date(d) + days); }

Date local_date(UtcTime t, int64_t offset_secs) {
    int64_t s = t.secs + offset_secs;
    int64_t days = s / 86400 - ((s % 86400 != 0) && s < 0);
    return date_from_days(days);
}

UtcTime local_midnight(Date d, int64_t offset_secs) { return {days_from_date(d) * 86400 - offset_secs, 0}; }

int64_t day_ref(Date d) { return static_cast<int64_t>(d.year) * 10000 + d.month * 100 + d.day; }

}  // namespace orvane::core
