// Lifetime counters, the longest run of completed focus and the unlocking of achievements.
#include <algorithm>

#include "app/days/counting.hpp"
#include "app/days/recorded.hpp"
#include "app/ground/day.hpp"
#include "core/gamification/levels.hpp"
#include "core/gamification/streak.hpp"
#include "storage/counters_repo.hpp"
#include "storage/detox_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/guests_repo.hpp"
#include "storage/meditation_repo.hpp"

namespace orvane::app::stats {

namespace {

// Counts keep their low 32 bits; the sums that may go negative are clamped first.
uint32_t low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// The counters that counting a day moves, from their raw counts.
void set_day_moved(core::AchievementCounters& c, const storage::LifetimeCounts& raw, uint32_t best_streak,
                   int64_t total_xp) {
    c.focus_secs = raw.focus_secs < 0 ? 0 : static_cast<uint64_t>(raw.focus_secs);
    c.clean = low32(raw.clean_days);
    c.streak = best_streak;
    c.perfect = low32(raw.perfect_days);
    c.day = low32(raw.best_day_focus);
    c.bets = low32(raw.bets_won);
    c.level = static_cast<uint32_t>(core::level_for_xp(total_xp));
    c.tokens = low32(std::max<int64_t>(raw.tokens_earned, 0));
    c.quests = low32(raw.quests_done);
}

Out<void> unlock_codes(storage::Store& store, const std::vector<std::string>& codes, core::UtcTime now) {
    for (const std::string& code : codes)
        if (auto st = storage::unlock_achievement(store, code, now); !st) return std::unexpected(st.error().text());
    return {};
}

}  // namespace

int64_t date_ref_id(core::Date d) { return core::day_ref(d); }

Out<core::AchievementCounters> read_achievement_counters(storage::Store& store, uint32_t best_streak,
                                                         core::Date today) {
    const std::string modifier = day_zone_modifier();
    auto raw = storage::read_lifetime_counts(store, day_zone_offset());
    if (!raw) return std::unexpected(raw.error().text());
    core::AchievementCounters c;
    c.task = low32(raw->most_focus_on_one_task);
    auto frugal = storage::no_spend_streak_days(store, modifier);
    if (!frugal) return std::unexpected(frugal.error().text());
    c.frugal = *frugal;
    c.pomodoro = low32(raw->completed_focus);
    c.habit = low32(raw->longest_habit_run);
    c.habits_all = low32(raw->all_habits_days);
    c.tasks = low32(raw->tasks_done);
    c.regime = low32(raw->regime_days);
    c.early = low32(raw->early_focus);
    c.late = low32(raw->late_focus);
    c.weekend = low32(raw->weekend_days);
    auto total = storage::total_xp_earned(store);
    if (!total) return std::unexpected(total.error().text());
    set_day_moved(c, *raw, best_streak, *total);
    c.spent = low32(std::max<int64_t>(raw->tokens_spent, 0));
    c.rest = low32(raw->long_breaks);
    auto chain = longest_focus_run(store);
    if (!chain) return std::unexpected(chain.error());
    c.chain = *chain;
    auto species = storage::seen_guest_codes(store);
    if (!species) return std::unexpected(species.error().text());
    c.diary = static_cast<uint32_t>(species->size());
    auto variants = storage::guest_tallies(store);
    if (!variants) return std::unexpected(variants.error().text());
    c.variants = static_cast<uint32_t>(variants->size());
    c.thoughts = low32(raw->thoughts_triaged);
    auto detox = storage::detox_totals(store);
    if (!detox) return std::unexpected(detox.error().text());
    c.detox = static_cast<uint32_t>(detox->completed_secs / 3600);
    auto calm = storage::total_meditation_secs(store);
    if (!calm) return std::unexpected(calm.error().text());
    c.calm = static_cast<uint32_t>(*calm / 60);
    c.breath_days = meditation_streak(store, today).second;
    return c;
}

Out<uint32_t> longest_focus_run(storage::Store& store, std::optional<std::pair<core::UtcTime, core::UtcTime>> window) {
    auto rows = storage::focus_run_rows(store, day_zone_offset(), window);
    if (!rows) return std::unexpected(rows.error().text());
    constexpr int64_t kMaxGap = 900;
    uint32_t run = 0, best = 0;
    // A run lives within one device's local day; rows without a readable start share one group
    // per device.
    const storage::FocusRunRow* group = nullptr;
    std::optional<int64_t> last_end;
    bool timed = false;
    for (const storage::FocusRunRow& r : *rows) {
        const bool both = r.started && r.ended;
        if (!group || group->device != r.device || group->local_day != r.local_day) {
            group = &r;
            run = 0;
            last_end = r.ended;
            timed = both;
        } else if (both) {
            if (timed && last_end && *r.started - *last_end > kMaxGap) run = 0;
            timed = true;
            last_end = r.ended;
        }
        if (!r.focus) {
            if (r.interrupted) run = 0;
            continue;
        }
        run = r.completed ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

Out<core::AchievementCounters> unlock_reached_achievements(storage::Store& store, uint32_t best_streak,
                                                           core::UtcTime now) {
    auto counters = read_achievement_counters(store, best_streak, day_of(now));
    if (!counters) return std::unexpected(counters.error());
    if (auto ok = unlock_codes(store, core::earned_achievements(*counters), now); !ok)
        return std::unexpected(ok.error());
    return counters;
}

Out<core::AchievementCounters> unlock_moved_achievements(storage::Store& store, core::AchievementCounters earlier,
                                                         uint32_t best_streak, core::UtcTime now) {
    std::vector<std::string> stored = core::earned_achievements(earlier);
    std::sort(stored.begin(), stored.end());
    storage::LifetimeCounts raw;
    if (auto st = storage::read_day_moved_counts(store, raw); !st) return std::unexpected(st.error().text());
    auto total = storage::total_xp_earned(store);
    if (!total) return std::unexpected(total.error().text());
    set_day_moved(earlier, raw, best_streak, *total);
    // The days without spending are counted over the days with a row.
    auto frugal = storage::no_spend_streak_days(store, day_zone_modifier());
    if (!frugal) return std::unexpected(frugal.error().text());
    earlier.frugal = *frugal;
    // What the earlier counters reached is stored already; inserting it again would change nothing.
    std::vector<std::string> fresh;
    for (std::string& code : core::earned_achievements(earlier))
        if (!std::binary_search(stored.begin(), stored.end(), code)) fresh.push_back(std::move(code));
    if (auto ok = unlock_codes(store, fresh, now); !ok) return std::unexpected(ok.error());
    return earlier;
}

Out<void> unlock_achievements(storage::Store& store, uint32_t best_streak, core::UtcTime now) {
    auto counters = unlock_reached_achievements(store, best_streak, now);
    if (!counters) return std::unexpected(counters.error());
    return {};
}

}  // namespace orvane::app::stats
