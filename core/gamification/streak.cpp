#include "core/gamification/streak.hpp"

#include <algorithm>
#include <vector>

namespace orvane::core {

namespace {

int64_t days_between(Date from, Date to) { return days_from_date(to) - days_from_date(from); }

}  // namespace

StreakState update_streak(StreakState& state, Date date, uint8_t quality, uint32_t freeze_cap) {
    if (quality < kStreakDayQuality) return state;
    if (state.last_counted && *state.last_counted >= date) return state;

    uint32_t next = 1;
    if (state.last_counted) {
        int64_t gap = days_between(*state.last_counted, date);
        if (gap == 1) {
            next = state.current + 1;
        } else if (gap == 2 && state.freezes > 0) {
            --state.freezes;
            next = state.current + 1;
        }
    }
    state.current = next;
    state.last_counted = date;
    state.best = std::max(state.best, state.current);
    if (state.current % 7 == 0 && state.freezes < freeze_cap) ++state.freezes;
    return state;
}

uint32_t displayed_streak_days(const StreakState& state, Date today) {
    if (!state.last_counted) return 0;
    int64_t secs = days_between(*state.last_counted, today) * 86'400;
    if (secs < 172'800) return state.current;
    if (secs <= 259'199 && state.freezes > 0) return state.current;
    return 0;
}

bool streak_freeze_at_risk(const StreakState& state, Date today) {
    return state.freezes > 0 && state.last_counted && days_between(*state.last_counted, today) == 1;
}

uint32_t streak_xp(uint32_t days) { return std::min(days, 10u) * 2; }

DayRuns longest_day_streak(std::span<const Date> days, Date today) {
    std::vector<int64_t> nums;
    nums.reserve(days.size());
    for (Date d : days) nums.push_back(days_from_date(d));
    std::sort(nums.begin(), nums.end());
    nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
    if (nums.empty()) return {};

    DayRuns out;
    uint32_t run = 0;
    for (size_t i = 0; i < nums.size(); ++i) {
        run = (i > 0 && nums[i] == nums[i - 1] + 1) ? run + 1 : 1;
        out.longest = std::max(out.longest, run);
    }
    int64_t behind = days_from_date(today) - nums.back();
    out.current = (behind == 0 || behind == 1) ? run : 0;
    return out;
}

uint32_t habit_streak(const std::map<Date, HabitMark>& marks, Date today) {
    uint32_t count = 0;
    int64_t day = days_from_date(today);
    int64_t first = marks.empty() ? day : days_from_date(marks.begin()->first);
    for (; day >= first; --day) {
        auto it = marks.find(date_from_days(day));
        if (it == marks.end()) {
            if (day == days_from_date(today)) continue;  // today may still be unmarked
            break;
        }
        if (it->second == HabitMark::fail) break;
        if (it->second == HabitMark::done) ++count;
    }
    return count;
}

}  // namespace orvane::core
