#include "app/ground/day.hpp"

#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "storage/settings_repo.hpp"
#include "storage/store.hpp"

namespace orvane::app {
namespace {

// The published offset lives outside the application state: it is read without the state's
// lock from every thread, and nothing else is locked while it is held.
std::shared_mutex g_zone_lock;
std::optional<int32_t> g_zone;

struct Wall {
    core::Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const Wall&) const = default;
};

Wall wall_of(int64_t naive_secs) {
    int64_t days = naive_secs / 86400;
    int64_t rem = naive_secs % 86400;
    if (rem < 0) rem += 86400, --days;
    return Wall{core::date_from_days(days), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                static_cast<int>(rem % 60)};
}

// Every instant whose local wall-clock time is exactly `w` (none in a skipped hour, two in a
// repeated one). The standard library of this compiler has no zone database: ask mktime with
// daylight saving off and on, and keep the answers that read back as the same wall time.
std::optional<int64_t> earliest_local_instant(const Wall& w) {
    std::optional<int64_t> best;
    for (int dst : {0, 1}) {
        std::tm tm{};
        tm.tm_year = w.date.year - 1900;
        tm.tm_mon = static_cast<int>(w.date.month) - 1;
        tm.tm_mday = static_cast<int>(w.date.day);
        tm.tm_hour = w.hour;
        tm.tm_min = w.minute;
        tm.tm_sec = w.second;
        tm.tm_isdst = dst;
        const std::time_t t = std::mktime(&tm);
        std::tm back{};
        if (localtime_r(&t, &back) == nullptr) continue;
        const Wall got{core::Date{back.tm_year + 1900, static_cast<unsigned>(back.tm_mon + 1),
                                  static_cast<unsigned>(back.tm_mday)},
                       back.tm_hour, back.tm_min, back.tm_sec};
        if (got != w) continue;
        if (!best || t < *best) best = static_cast<int64_t>(t);
    }
    return best;
}

}  // namespace

int32_t local_utc_offset(core::UtcTime at) {
    const std::time_t t = static_cast<std::time_t>(at.secs);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

std::optional<int32_t> parse_day_zone(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2'147'483'648LL) return std::nullopt;  // beyond any signed 32-bit value
    }
    if (negative) value = -value;
    if (value < -86399 || value > 86399) return std::nullopt;
    return static_cast<int32_t>(value);
}

void load_day_zone(storage::Store& store, const platform::Clock& clock) {
    std::optional<int32_t> offset;
    if (auto stored = storage::get_setting(store, kDayZoneKey); stored && *stored) offset = parse_day_zone(**stored);
    if (!offset) {
        offset = local_utc_offset(clock.now_utc());
        // Only fills a missing key: an invalid stored text stays, and a value synchronised from
        // another device of the account wins over this seed.
        (void)storage::seed_setting(store, kDayZoneKey, std::to_string(*offset));
    }
    std::unique_lock lock(g_zone_lock);
    g_zone = offset;
}

void reset_day_zone_for_tests() {
    std::unique_lock lock(g_zone_lock);
    g_zone.reset();
}

int32_t day_zone_offset() {
    std::optional<int32_t> zone;
    {
        std::shared_lock lock(g_zone_lock);
        zone = g_zone;
    }
    if (zone) return *zone;
    return local_utc_offset(platform::system_clock().now_utc());
}

core::Date day_of(core::UtcTime t) { return core::local_date(t, day_zone_offset()); }

core::Date today(const platform::Clock& clock) { return day_of(clock.now_utc()); }

core::UtcTime day_start(core::Date d) { return core::local_midnight(d, day_zone_offset()); }

std::pair<core::UtcTime, core::UtcTime> day_bounds(core::Date d) {
    const core::UtcTime start = day_start(d);
    return {start, core::add_secs(start, 86400)};
}

std::string day_zone_modifier() {
    const int32_t off = day_zone_offset();
    std::string out(off < 0 ? "" : "+");
    out += std::to_string(off);
    out += " seconds";
    return out;
}

core::UtcTime local_minute_instant(core::Date d, uint32_t minutes) {
    const int64_t naive = core::days_from_date(d) * 86400 + static_cast<int64_t>(minutes) * 60;
    if (auto t = earliest_local_instant(wall_of(naive))) return core::UtcTime::from_unix(*t);
    // Clocks went forward over this time: the hour after it.
    if (auto t = earliest_local_instant(wall_of(naive + 3600))) return core::UtcTime::from_unix(*t);
    return core::UtcTime::from_unix(naive);
}

std::pair<core::UtcTime, core::UtcTime> work_window_range(core::Date d, uint32_t from_min, uint32_t to_min) {
    const auto [s, e] = day_bounds(d);
    if (from_min == 0 && to_min >= 1440) return {s, e};
    auto clamp = [&](core::UtcTime t) { return t < s ? s : (t > e ? e : t); };
    const core::UtcTime a = clamp(local_minute_instant(d, from_min));
    const core::UtcTime b = clamp(local_minute_instant(d, std::min<uint32_t>(to_min, 1440)));
    return {a, b < a ? a : b};
}

std::vector<core::Date> days_of(const std::vector<core::UtcTime>& instants) {
    const int32_t off = day_zone_offset();
    std::vector<core::Date> out;
    out.reserve(instants.size());
    for (const auto& t : instants) out.push_back(core::local_date(t, off));
    return out;
}

std::set<core::Date> distinct_days(const std::vector<core::UtcTime>& instants) {
    const int32_t off = day_zone_offset();
    std::set<core::Date> out;
    for (const auto& t : instants) out.insert(core::local_date(t, off));
    return out;
}

std::optional<core::Date> first_ended_day(const std::vector<std::pair<std::string, std::string>>& pairs) {
    const int32_t off = day_zone_offset();
    for (const auto& [day_text, stamp] : pairs) {
        auto d = core::parse_date(day_text);
        if (!d) continue;
        const std::string end = core::format_utc(core::add_secs(core::local_midnight(*d, off), 86400));
        if (stamp >= end) return d;
    }
    return std::nullopt;
}

}  // namespace orvane::app
