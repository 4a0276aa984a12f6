// The daily streak ("the fire"): counting a day, freezes, what is shown and when it is at risk,
// and the two other day-run counters built on the same calendar logic.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "core/date.hpp"
#include "core/gamification/records.hpp"

namespace orvane::core {

inline constexpr uint8_t kStreakDayQuality = 40;  // a day counts from this score
inline constexpr uint32_t kStreakFreezeCap = 2;   // 3 with the third_freeze unlock

// Counts `date` (scored `quality`) into the streak; leaves the result in `state` and returns it.
StreakState update_streak(StreakState& state, Date date, uint8_t quality, uint32_t freeze_cap);

uint32_t displayed_streak_days(const StreakState& state, Date today);
bool streak_freeze_at_risk(const StreakState& state, Date today);
// Experience a counted day earns for the streak: 2 per day, 20 at most.
uint32_t streak_xp(uint32_t days);

struct DayRuns {
    uint32_t current = 0;  // the run ending at the last date, if that is today or yesterday
    uint32_t longest = 0;
    bool operator==(const DayRuns&) const = default;
};
// Dates in any order, repeats allowed.
DayRuns longest_day_streak(std::span<const Date> days, Date today);

enum class HabitMark : uint8_t { done, fail, pass };
// Done marks counted back from today; a pass bridges, a fail or an unmarked past day stops.
uint32_t habit_streak(const std::map<Date, HabitMark>& marks, Date today);

}  // namespace orvane::core
