#include "app/days/bet.hpp"

#include <vector>

#include "app/days/counting.hpp"
#include "app/days/habits_read.hpp"
#include "app/ground/day.hpp"
#include "core/gamification/shop.hpp"
#include "core/gamification/streak.hpp"
#include "storage/bets_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::bet {

std::expected<void, std::string> settle_bet_of_day(storage::Store& store, core::Date date, uint32_t completed,
                                                   core::UtcTime now) {
    const std::string text = core::format_date(date);
    auto bet = storage::get_day_bet(store, text);
    if (!bet) return std::unexpected(bet.error().text());
    if (!*bet || (*bet)->settled) return {};
    if (completed < (*bet)->goal && date >= day_of(now)) return {};
    const uint64_t stake = (*bet)->staked < 0 ? 0 : static_cast<uint64_t>((*bet)->staked);
    const uint64_t payout = core::bet_payout(stake, completed, (*bet)->goal);
    auto sp = storage::Savepoint::begin(store, "stats_atomic");
    if (!sp) return std::unexpected(sp.error().text());
    if (payout >= 1) {
        auto paid = storage::insert_token_entry_once(store, now, static_cast<int64_t>(payout), "bet_won",
                                                     stats::date_ref_id(date));
        if (!paid) return std::unexpected(paid.error().text());
    }
    if (auto st = storage::settle_day_bet(store, text, static_cast<int64_t>(payout), now); !st)
        return std::unexpected(st.error().text());
    if (auto st = sp->release(); !st) return std::unexpected(st.error().text());
    return {};
}

DayRiskFacts day_risk_facts(storage::Store& store, core::Date date) {
    std::vector<HabitRisk> habits;
    if (auto views = list_habit_views(store, date))
        for (const HabitView& v : *views) habits.push_back({v.name, v.streak, v.today.has_value()});
    return day_risk_facts(store, date, habits);
}

DayRiskFacts day_risk_facts(storage::Store& store, core::Date date, const std::vector<HabitRisk>& habits) {
    DayRiskFacts f;
    const std::string text = core::format_date(date);
    uint32_t completed = 0;
    if (auto rows = storage::day_stats_between(store, text, text); rows && !rows->empty()) {
        completed = rows->front().completed_focus;
        f.quality = rows->front().quality_score;
    }
    if (auto bet = storage::get_day_bet(store, text); bet && *bet && !(*bet)->settled) {
        f.bet_open = 1;
        f.bet_needed = (*bet)->goal > completed ? (*bet)->goal - completed : 0;
    }
    core::StreakState streak;
    if (auto s = storage::read_streak_state(store)) streak = *s;
    f.streak_days = core::displayed_streak_days(streak, date);
    f.freezes_at_risk = core::streak_freeze_at_risk(streak, date) ? streak.freezes : 0;
    f.counted_today = streak.last_counted == date;
    for (const HabitRisk& h : habits) {
        if (h.marked) continue;
        ++f.unmarked_habits;
        if (h.streak > 0 && h.streak >= f.top_habit_streak) {
            f.top_habit = h.name;
            f.top_habit_streak = h.streak;
        }
    }
    return f;
}

std::expected<BetRefundRow, std::string> read_bet_refund_row(const storage::Statement& row) {
    for (int c = 0; c < 3; ++c)
        if (row.is_null(c)) return std::unexpected("NULL in column " + row.column_name(c) + " of the bet refund row");
    return BetRefundRow{row.int64(0), row.int64(1), row.int64(2)};
}

}  // namespace orvane::app::bet
