// Counting one day (count_day) and the level tokens that end it; the daily goal and the facts.
#include <cstdio>
#include <numeric>

#include "app/days/bet.hpp"
#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "app/settings/settings_read.hpp"
#include "core/gamification/levels.hpp"
#include "core/gamification/streak.hpp"
#include "core/pomodoro.hpp"
#include "storage/counters_repo.hpp"
#include "storage/habits_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {

constexpr uint32_t kDefaultGoal = 6;

// The day's experience: the sum of the window's events, 0 when below 1.
Out<int64_t> day_xp(storage::Store& store, core::UtcTime from, core::UtcTime to) {
    auto amounts = storage::xp_amounts_between(store, from, to);
    if (!amounts) return err(amounts);
    const int64_t sum = std::accumulate(amounts->begin(), amounts->end(), int64_t{0});
    return sum < 1 ? 0 : sum;
}

}  // namespace

uint32_t read_daily_goal(storage::Store& store) {
    auto all = load_all_settings(store);
    if (!all) return kDefaultGoal;
    auto it = all->find("daily_goal");
    if (it == all->end()) return kDefaultGoal;
    return parse_setting_u32(it->second).value_or(kDefaultGoal);
}

Out<core::DayFacts> day_facts(storage::Store& store, core::Date date, uint32_t goal, core::Date today) {
    const std::string text = core::format_date(date);
    uint32_t applies = goal;
    if (date < today) {
        auto stored = storage::daily_goal_for(store, text);
        if (!stored) return err(stored);
        if (*stored) applies = **stored;
    }
    auto [from, to] = day_bounds(date);
    auto facts = storage::day_activity_counts(store, from, to, applies);
    if (!facts) return err(facts);
    auto habits = storage::habit_day_counts(store, text, day_zone_modifier());
    if (!habits) return err(habits);
    facts->daily_goal = applies;
    facts->habits_done = habits->done;
    facts->habits_total = habits->existing;
    return *facts;
}

Out<DayCount> count_day(storage::Store& store, core::Date date, uint32_t goal, uint32_t freeze_cap,
                        core::UtcTime now) {
    const core::Date today = day_of(now);
    const std::string text = core::format_date(date);
    const int64_t ref = date_ref_id(date);
    auto [from, to] = day_bounds(date);

    auto facts = day_facts(store, date, goal, today);
    if (!facts) return std::unexpected(facts.error());
    const uint8_t score = core::day_quality_score(*facts);

    auto aborted = storage::count_segments(store, core::SegmentKind::focus, core::SegmentOutcome::aborted, from, to);
    if (!aborted) return err(aborted);

    // A day that already paid its streak award keeps its place in the streak.
    uint8_t streak_score = score;
    if (score < core::kStreakDayQuality) {
        auto paid = storage::xp_awarded(store, "streak", ref, from, to);
        if (!paid) return err(paid);
        if (*paid) streak_score = core::kStreakDayQuality;
    }

    auto streak = storage::read_streak_state(store);
    if (!streak) return err(streak);
    core::update_streak(*streak, date, streak_score, freeze_cap);
    if (auto st = storage::write_streak_state(store, *streak); !st) return err(st);

    // Awards: today, or yesterday when a completed focus ran across its midnight.
    bool may_award = date == today;
    if (!may_award && core::add_days(date, 1) == today) {
        auto across = storage::completed_focus_past_end(store, from, to);
        if (!across) return err(across);
        may_award = *across;
    }
    if (may_award) {
        const core::UtcTime at = std::min(now, core::add_secs(to, -1));
        if (facts->completed_focus >= facts->daily_goal) {
            auto paid = storage::xp_awarded(store, "goal", ref, from, to);
            if (!paid) return err(paid);
            if (!*paid) {
                auto limits = read_game_limits(store, date);
                if (!limits) return std::unexpected(limits.error());
                auto ins = storage::insert_xp_event_once(store, at, limits->double_goal ? 50 : 25, "goal", ref);
                if (!ins) return err(ins);
            }
        }
        const uint32_t sxp = core::streak_xp(streak->current);
        if (streak->last_counted == date && sxp > 0) {
            auto paid = storage::xp_awarded(store, "streak", ref, from, to);
            if (!paid) return err(paid);
            if (!*paid) {
                auto ins = storage::insert_xp_event_once(store, at, sxp, "streak", ref);
                if (!ins) return err(ins);
            }
        }
    }

    auto xp = day_xp(store, from, to);
    if (!xp) return std::unexpected(xp.error());
    auto spent = storage::tokens_spent_between(store, from, to);
    if (!spent) return err(spent);
    if (auto st = storage::upsert_day_stats(store, text, *facts, score, *aborted, *xp, -*spent, facts->daily_goal, now);
        !st)
        return err(st);

    if (auto ok = bet::settle_bet_of_day(store, date, facts->completed_focus, now); !ok)
        return std::unexpected(ok.error());
    if (auto ok = update_quest_progress(store, date, now); !ok) return std::unexpected(ok.error());
    if (auto ok = update_week_shelf(store, date, now); !ok) return std::unexpected(ok.error());
    if (auto ok = grant_level_tokens(store, date, now); !ok) return std::unexpected(ok.error());
    return DayCount{score, *streak};
}

Out<void> grant_level_tokens(storage::Store& store, core::Date date, core::UtcTime now) {
    auto [from, to] = day_bounds(date);
    auto xp = day_xp(store, from, to);
    if (!xp) return std::unexpected(xp.error());
    if (auto st = storage::set_day_xp(store, core::format_date(date), *xp); !st) return err(st);
    auto total = storage::total_xp_earned(store);
    if (!total) return err(total);
    const uint64_t level = core::level_for_xp(*total);
    auto last = storage::last_rewarded_level(store);
    if (!last) return err(last);
    for (uint64_t v = uint64_t{*last} + 1; v <= level; ++v) {
        if (v == 1) continue;
        if (auto st = storage::insert_token_entry(store, now, 1, "level", static_cast<int64_t>(v)); !st)
            std::fprintf(stderr, "премия за уровень %llu уже выдана: %s\n", static_cast<unsigned long long>(v),
                         st.error().text().c_str());
    }
    return {};
}

}  // namespace orvane::app::stats
