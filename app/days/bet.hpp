// Day bets: settling a bet once its result is final, what the watcher's risk reminders of today
// need to know, and the row of the bet reconciliation read. New bets are not taken any more.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app::bet {

// Pays a won bet twice its stake once (reason "bet_won") and stamps it settled; a bet short of its
// goal stays open while its day has not ended. Runs in a nested savepoint `stats_atomic`.
std::expected<void, std::string> settle_bet_of_day(storage::Store& store, core::Date date, uint32_t completed,
                                                   core::UtcTime now);

struct DayRiskFacts {
    std::optional<std::string> top_habit;
    uint32_t top_habit_streak = 0;
    uint32_t bet_open = 0;
    uint32_t bet_needed = 0;
    uint32_t streak_days = 0;
    uint32_t freezes_at_risk = 0;
    uint32_t unmarked_habits = 0;
    bool counted_today = false;
    uint8_t quality = 0;
    bool operator==(const DayRiskFacts&) const = default;
};

// A habit of today's list as the risk reminders read it.
struct HabitRisk {
    std::string name;
    uint32_t streak = 0;
    bool marked = false;
};
// Never fails: a part that cannot be read takes its empty value. `habits` is the day's habit list
// in list order; the first form reads it (an unreadable list counts as empty).
DayRiskFacts day_risk_facts(storage::Store& store, core::Date date);
DayRiskFacts day_risk_facts(storage::Store& store, core::Date date, const std::vector<HabitRisk>& habits);

struct BetRefundRow {
    int64_t ref_id = 0;
    int64_t unmatched = 0;
    int64_t refunded = 0;
    bool operator==(const BetRefundRow&) const = default;
};
// The three integer columns of a reconciliation row; a NULL is an error of the read.
std::expected<BetRefundRow, std::string> read_bet_refund_row(const storage::Statement& row);

inline constexpr std::string_view kNoNewBetsText = "Новые ставки больше не принимаются.";

}  // namespace orvane::app::bet
