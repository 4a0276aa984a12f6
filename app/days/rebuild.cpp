// Rebuilding statistics from a checkpoint, with freezes bought on a day replayed around its
// count, and the dates that have anything to count.
#include <algorithm>
#include <map>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "storage/json_forms.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::stats {

namespace {

std::string checkpoint_text(const core::StreakState& s) { return storage::streak_state_json(s).dump(); }

}  // namespace

Out<std::vector<core::Date>> dates_with_data(storage::Store& store, core::Date last) {
    auto texts = storage::active_dates(store, day_zone_modifier());
    if (!texts) return err(texts);
    std::vector<core::Date> dates;
    for (const std::string& t : *texts)
        if (auto d = core::parse_date(t); d && *d <= last) dates.push_back(*d);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

Out<void> replay_freeze_purchases(storage::Store& store, core::Date date, bool before_counting) {
    auto [from, to] = day_bounds(date);
    auto times = storage::token_entry_times(store, "freeze", from, to);
    if (!times) return err(times);
    if (times->empty()) return {};
    auto award = storage::first_xp_award_time(store, "streak", date_ref_id(date), from, to);
    if (!award) return err(award);
    uint32_t add = 0;
    for (const std::string& t : *times) {
        const bool before_award = !*award || t < **award;
        if (!*award) add += before_counting ? 1 : 0;
        else if (before_award == before_counting) ++add;
    }
    if (add == 0) return {};
    auto streak = storage::read_streak_state(store);
    if (!streak) return err(streak);
    streak->freezes += add;
    if (auto st = storage::write_streak_state(store, *streak); !st) return err(st);
    return {};
}

Out<uint32_t> rebuild_stats(storage::Store& store, std::optional<core::Date> start, core::UtcTime now) {
    const uint32_t default_goal = read_daily_goal(store);
    const core::Date today = day_of(now);
    auto history = storage::daily_goal_history(store);
    if (!history) return err(history);
    const std::map<std::string, uint32_t> goals(history->begin(), history->end());
    auto dates = dates_with_data(store, today);
    if (!dates) return std::unexpected(dates.error());

    std::optional<std::string> restart;
    core::StreakState streak;
    if (start) {
        auto cp = storage::checkpoint_before(store, core::format_date(*start));
        if (!cp) return err(cp);
        if (*cp)
            if (auto state = storage::read_streak_state_json((*cp)->state)) {
                restart = (*cp)->date;
                streak = *state;
            }
    }
    if (restart) {
        if (auto st = storage::delete_day_stats_after(store, *restart); !st) return err(st);
        if (auto st = storage::delete_checkpoints_after(store, *restart); !st) return err(st);
    } else {
        if (auto st = storage::clear_day_stats(store); !st) return err(st);
        if (auto st = storage::clear_checkpoints(store); !st) return err(st);
    }
    if (auto st = storage::write_streak_state(store, streak); !st) return err(st);
    auto limits = read_game_limits(store, today);
    if (!limits) return std::unexpected(limits.error());

    uint32_t counted = 0;
    for (core::Date d : *dates) {
        const std::string text = core::format_date(d);
        if (restart && text <= *restart) continue;
        uint32_t goal = default_goal;
        if (d < today)
            if (auto it = goals.find(text); it != goals.end()) goal = it->second;
        if (auto ok = replay_freeze_purchases(store, d, true); !ok) return std::unexpected(ok.error());
        if (auto ok = count_day(store, d, goal, limits->freeze_cap, now); !ok) return std::unexpected(ok.error());
        if (auto ok = replay_freeze_purchases(store, d, false); !ok) return std::unexpected(ok.error());
        auto after = storage::read_streak_state(store);
        if (!after) return err(after);
        if (auto st = storage::upsert_stats_checkpoint(store, text, checkpoint_text(*after)); !st) return err(st);
        ++counted;
    }
    auto final_streak = storage::read_streak_state(store);
    if (!final_streak) return err(final_streak);
    if (auto ok = unlock_achievements(store, final_streak->best, now); !ok) return std::unexpected(ok.error());
    return counted;
}

Out<uint32_t> rebuild_all_stats(storage::Store& store, core::UtcTime now) {
    auto sp = storage::Savepoint::begin(store, "stats_atomic");
    if (!sp) return std::unexpected(sp.error().text());
    auto counted = rebuild_stats(store, std::nullopt, now);
    if (!counted) return counted;
    if (auto st = storage::clear_pending_stats(store); !st) return err(st);
    if (auto st = sp->release(); !st) return err(st);
    return counted;
}

}  // namespace orvane::app::stats
