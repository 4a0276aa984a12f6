// Counting a day: everything recorded for one local date becomes its `day_stats` row and its game
// consequences (score, streak, awards, bet, quests, shelf, level tokens, achievements), and the
// rebuilds, closings, replays and the one-off backfill built on it. Every entry point runs under
// the AppState lock on the caller's connection; `now` is the caller's clock reading.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/days/day_news.hpp"
#include "app/days/limits.hpp"
#include "core/activity.hpp"
#include "core/date.hpp"
#include "core/gamification/achievements.hpp"
#include "core/gamification/quests.hpp"
#include "core/gamification/records.hpp"
#include "core/gamification/shop.hpp"
#include "core/i18n.hpp"
#include "core/time.hpp"
#include "storage/game_repo.hpp"
#include "storage/store.hpp"

namespace orvane::app {
struct AppState;
}

namespace orvane::app::stats {

template <class T>
using Out = std::expected<T, std::string>;

// A storage failure as the counting's own error.
template <class T>
std::unexpected<std::string> err(const storage::Result<T>& r) {
    return std::unexpected(r.error().text());
}

// ---- the game economy's limits and goods, as the counting reads them ----

using game::GameLimits;
using game::is_good_owned;
using game::is_retired_good;
using game::read_game_limits;

// The good named by the setting `wish` when it has a price the balance covers.
Out<std::optional<AffordableWish>> affordable_wish(storage::Store& store, int64_t balance);

// ---- counting one day ----

// The setting daily_goal: an optional "+" and decimal digits within 32 bits, else 6.
uint32_t read_daily_goal(storage::Store& store);
// The facts of the date; daily_goal is the goal that applies (a past day keeps its row's).
Out<core::DayFacts> day_facts(storage::Store& store, core::Date date, uint32_t goal, core::Date today);

struct DayCount {
    uint8_t score = 0;
    core::StreakState streak;
};
// The caller holds the savepoint; steps inside open nested `stats_atomic` savepoints.
Out<DayCount> count_day(storage::Store& store, core::Date date, uint32_t goal, uint32_t freeze_cap,
                        core::UtcTime now);
Out<void> grant_level_tokens(storage::Store& store, core::Date date, core::UtcTime now);

// ---- recount ----

// The family's entry when its value is one below a threshold that is not its first.
std::optional<NearAchievement> near_achievement(const core::AchievementFamily& family, uint32_t value);

// Counting many days in a row with nothing else writing in between (the backfill): the
// achievement counters after the last day counted, so that the next day's unlocking reads again
// only those a count moves (`unlock_moved_achievements`).
struct CountingRun {
    std::optional<core::AchievementCounters> counters;
};
// One date inside SAVEPOINT stats_atomic, with the achievements unlocked and the checkpoints from
// the date on dropped; all or nothing.
Out<uint8_t> count_day_atomic(storage::Store& store, core::Date date, uint32_t goal, core::UtcTime now,
                              CountingRun* run = nullptr);
struct Recount {
    uint8_t score = 0;
    DayNews news;
};
Out<Recount> recount_day(storage::Store& store, core::Date date, uint32_t goal, core::UtcTime now);

// ---- checkpoints and rebuilding ----

// Local dates with anything recorded, on or before `last`, ascending.
Out<std::vector<core::Date>> dates_with_data(storage::Store& store, core::Date last);
// Opens no savepoint; the number of days counted.
Out<uint32_t> rebuild_stats(storage::Store& store, std::optional<core::Date> start, core::UtcTime now);
Out<uint32_t> rebuild_all_stats(storage::Store& store, core::UtcTime now);
Out<void> replay_freeze_purchases(storage::Store& store, core::Date date, bool before_counting);

// ---- closing, replay, backfill ----

void close_unclosed_days(AppState& state, core::Date today, core::UtcTime now);
Out<uint32_t> replay_pending_stats(storage::Store& store, core::UtcTime now);
Out<void> run_xp_v2_backfill(storage::Store& store, core::UtcTime now);

// ---- week shelf ----

Out<void> update_week_shelf(storage::Store& store, core::Date date, core::UtcTime now);

// ---- achievements ----

int64_t date_ref_id(core::Date d);
// Every lifetime counter as its family reads it; `today` dates the breathing run.
Out<core::AchievementCounters> read_achievement_counters(storage::Store& store, uint32_t best_streak,
                                                         core::Date today);
Out<uint32_t> longest_focus_run(storage::Store& store,
                                std::optional<std::pair<core::UtcTime, core::UtcTime>> window = std::nullopt);
Out<void> unlock_achievements(storage::Store& store, uint32_t best_streak, core::UtcTime now);
// The same, handing back the counters it read.
Out<core::AchievementCounters> unlock_reached_achievements(storage::Store& store, uint32_t best_streak,
                                                           core::UtcTime now);
// The same after a count that followed the one `earlier` was read at: only the counters that
// counting a day moves (day rows, streak, days without spending, bets, quests, earned tokens,
// level) are read again.
Out<core::AchievementCounters> unlock_moved_achievements(storage::Store& store, core::AchievementCounters earlier,
                                                         uint32_t best_streak, core::UtcTime now);

// ---- quests ----

Out<core::QuestPickFacts> quest_pick_context(storage::Store& store, core::UtcTime now);
Out<core::QuestProgressFacts> quest_progress_facts(storage::Store& store, core::Date date);
Out<core::QuestProgress> evaluate_quest(storage::Store& store, core::Date date, const core::QuestProgressFacts& facts,
                                        const storage::Quest& quest);
Out<void> update_quest_progress(storage::Store& store, core::Date date, core::UtcTime now);
Out<std::vector<bool>> quest_progress_values(storage::Store& store, core::Date date,
                                             std::span<const storage::Quest> quests);
Out<bool> grant_quest_reward(storage::Store& store, const storage::Quest& quest, core::UtcTime at);

}  // namespace orvane::app::stats
