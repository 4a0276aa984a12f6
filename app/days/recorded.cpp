#include "app/days/recorded.hpp"

#include <vector>

#include "app/ground/day.hpp"
#include "core/gamification/streak.hpp"
#include "storage/meditation_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {

std::pair<uint32_t, uint32_t> meditation_streak(storage::Store& store, core::Date today) {
    auto ends = storage::completed_meditation_end_times(store);
    if (!ends) return {0, 0};
    std::vector<core::Date> days;
    days.reserve(ends->size());
    for (core::UtcTime t : *ends) days.push_back(day_of(t));
    const core::DayRuns runs = core::longest_day_streak(days, today);
    return {runs.current, runs.longest};
}

bool cooldown_done_since(AppState& state, core::UtcTime since) {
    if (!state.store) return false;
    auto n = storage::count_meditations_since(*state.store, "cooldown", since);
    return n && *n != 0;
}

int64_t count_unassigned_violations(AppState& state, core::UtcTime since) {
    if (!state.store) return 0;
    auto device = storage::ensure_device_id(*state.store);
    const std::string id = device ? *device : std::string();
    auto n = state.store->query_value<int64_t>(
        "SELECT count(*) FROM violations WHERE ts >= ?1 AND segment_id IS NULL AND device_id = ?2",
        core::format_utc(since), id);
    return n && *n ? **n : 0;
}

}  // namespace orvane::app
