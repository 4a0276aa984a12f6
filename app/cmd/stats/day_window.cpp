#include "app/cmd/stats/day_window.hpp"

#include <atomic>

#include "core/time.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {
std::atomic<int32_t> g_offset{0};
}

void set_counting_zone(int32_t offset_secs) { g_offset.store(offset_secs); }

core::Date local_day(core::UtcTime t) { return core::local_date(t, g_offset.load()); }
core::UtcTime local_day_start(core::Date d) { return core::local_midnight(d, g_offset.load()); }
std::string local_zone_modifier() { return storage::day_zone_modifier(g_offset.load()); }

std::optional<core::Date> first_closed_day(const std::vector<std::pair<std::string, std::string>>& stamps) {
    for (const auto& [date, stamp] : stamps) {
        auto d = core::parse_date(date);
        if (!d) continue;
        if (stamp >= core::format_utc(local_day_start(core::add_days(*d, 1)))) return d;
    }
    return std::nullopt;
}

}  // namespace orvane::app::stats
