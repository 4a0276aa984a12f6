// The recount of one day: count_day_atomic (all or nothing) and recount_day, whose news is the
// difference between what stood before and after the count.
#include <algorithm>
#include <set>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "core/gamification/streak.hpp"
#include "storage/bets_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {

std::set<int64_t> completed_quest_ids(const std::vector<storage::Quest>& quests) {
    std::set<int64_t> ids;
    for (const auto& q : quests)
        if (q.completed) ids.insert(q.id);
    return ids;
}

// The counted score with the achievement counters the unlocking read. Nothing that the counters
// read is written after them, so a recount can take them as its after-state.
Out<std::pair<uint8_t, core::AchievementCounters>> count_day_in_savepoint(storage::Store& store, core::Date date,
                                                                          uint32_t goal, core::UtcTime now,
                                                                          CountingRun* run = nullptr) {
    auto sp = storage::Savepoint::begin(store, "stats_atomic");
    if (!sp) return std::unexpected(sp.error().text());
    // The streak's freeze cap is today's: an unlock bought since counts for past days too.
    auto limits = read_game_limits(store, day_of(now));
    if (!limits) return std::unexpected(limits.error());
    auto counted = count_day(store, date, goal, limits->freeze_cap, now);
    if (!counted) return std::unexpected(counted.error());
    auto counters = run && run->counters
                        ? unlock_moved_achievements(store, *run->counters, counted->streak.best, now)
                        : unlock_reached_achievements(store, counted->streak.best, now);
    if (!counters) return std::unexpected(counters.error());
    if (auto st = storage::delete_checkpoints_from(store, core::format_date(date)); !st) return err(st);
    if (auto st = sp->release(); !st) return err(st);
    // Only a day that stayed hands its counters on: a rolled-back one unlocked nothing.
    if (run) run->counters = *counters;
    return std::pair(counted->score, std::move(*counters));
}

}  // namespace

Out<uint8_t> count_day_atomic(storage::Store& store, core::Date date, uint32_t goal, core::UtcTime now,
                              CountingRun* run) {
    auto counted = count_day_in_savepoint(store, date, goal, now, run);
    if (!counted) return std::unexpected(counted.error());
    return counted->first;
}

Out<Recount> recount_day(storage::Store& store, core::Date date, uint32_t goal, core::UtcTime now) {
    const std::string text = core::format_date(date);
    const int64_t ref = date_ref_id(date);
    auto [from, to] = day_bounds(date);

    auto codes_before = storage::list_achievement_codes(store);
    if (!codes_before) return err(codes_before);
    auto level_before = storage::last_rewarded_level(store);
    if (!level_before) return err(level_before);
    auto bet_before = storage::get_day_bet(store, text);
    if (!bet_before) return err(bet_before);
    const bool bet_was_settled = *bet_before && (*bet_before)->settled;
    auto goal_before = storage::xp_awarded(store, "goal", ref, from, to);
    if (!goal_before) return err(goal_before);
    auto quests_before = storage::list_quests_for_date(store, text);
    if (!quests_before) return err(quests_before);
    const std::set<int64_t> done_before = completed_quest_ids(*quests_before);
    auto streak_before = storage::read_streak_state(store);
    if (!streak_before) return err(streak_before);

    auto counted = count_day_in_savepoint(store, date, goal, now);
    if (!counted) return std::unexpected(counted.error());

    Recount out{counted->first, {}};
    DayNews& news = out.news;
    auto level_after = storage::last_rewarded_level(store);
    if (!level_after) return err(level_after);
    auto codes_after = storage::list_achievement_codes(store);
    if (!codes_after) return err(codes_after);
    const std::set<std::string> known(codes_before->begin(), codes_before->end());
    for (const std::string& code : *codes_after)
        if (!known.contains(code))
            if (auto def = core::find_achievement(code)) news.achievements.push_back(*def);
    auto row = storage::day_stats_between(store, text, text);
    if (!row) return err(row);
    const uint32_t done = row->empty() ? 0 : row->front().completed_focus;
    auto bet_after = storage::get_day_bet(store, text);
    if (!bet_after) return err(bet_after);
    if (*bet_after && (*bet_after)->settled && !bet_was_settled) {
        const int64_t payout = (*bet_after)->payout.value_or(0);
        news.bet = BetNews{payout > 0, payout, done, (*bet_after)->goal};
    }
    if (!*goal_before) {
        auto goal_after = storage::xp_awarded(store, "goal", ref, from, to);
        if (!goal_after) return err(goal_after);
        if (*goal_after) {
            auto stored = storage::daily_goal_for(store, text);
            if (!stored) return err(stored);
            auto xp = storage::sum_xp_for_reason(store, "goal", from, to);
            if (!xp) return err(xp);
            news.goal = GoalNews{done, stored->value_or(goal), *xp};
        }
    }
    auto quests_after = storage::list_quests_for_date(store, text);
    if (!quests_after) return err(quests_after);
    for (const storage::Quest& q : *quests_after)
        if (q.completed && !done_before.contains(q.id))
            news.quests.push_back(QuestNews{q.title, q.title_en, q.reward_kind, q.reward_amount});
    auto streak_after = storage::read_streak_state(store);
    if (!streak_after) return err(streak_after);
    if (streak_after->last_counted == date && streak_before->last_counted != date)
        news.streak = StreakNews{streak_after->current, core::streak_xp(streak_after->current)};
    // The counters as the count left them (read with the streak's best after it).
    const core::AchievementCounters& counters = counted->second;
    for (const core::AchievementFamily& family : core::achievement_families())
        if (auto near = near_achievement(family, family.counter(counters))) news.near.push_back(std::move(*near));
    auto balance = storage::token_balance(store);
    if (!balance) return err(balance);
    auto wish = affordable_wish(store, *balance);
    if (!wish) return std::unexpected(wish.error());
    news.wish = std::move(*wish);
    for (uint32_t v = std::max(*level_before + 1, 2u); v <= *level_after; ++v) news.levels.push_back(v);
    return out;
}

}  // namespace orvane::app::stats
