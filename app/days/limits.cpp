#include "app/days/limits.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "app/ground/day.hpp"
#include "app/ground/state.hpp"
#include "storage/game_repo.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::game {
namespace {

Out<bool> has_reason(storage::Store& store, const std::string& reason) {
    auto n = storage::count_token_entries(store, reason);
    if (!n) return std::unexpected(n.error().text());
    return *n != 0;
}

bool map_is(const std::map<std::string, std::string>& all, std::string_view key, std::string_view want) {
    auto it = all.find(std::string(key));
    return it != all.end() && it->second == want;
}

}  // namespace

Json game_limits_json(const GameLimits& l) {
    Json out = Json::object();
    out["max_pack"] = l.max_pack;
    out["quests_per_day"] = l.quests_per_day;
    out["freeze_cap"] = l.freeze_cap;
    out["max_rank"] = l.max_rank;
    out["mends_per_day"] = l.mends_per_day;
    out["max_per_break"] = l.max_per_break;
    out["double_goal"] = l.double_goal;
    out["xp_boost"] = l.xp_boost;
    out["token_double"] = l.token_double;
    return out;
}

Out<GameLimits> read_game_limits(storage::Store& store, core::Date date) {
    auto all = storage::read_all_settings(store);
    if (!all) return std::unexpected(all.error().text());
    const std::string day = core::format_date(date);
    // Only the exact unlock reason counts; a phased row of the same code does not.
    static constexpr std::array<std::string_view, 5> kUnlocks = {"big_pack", "fourth_quest", "third_freeze",
                                                                 "fifth_rank", "two_mends"};
    // One pass over the ledger's purchase reasons serves all five.
    auto reasons = storage::shop_purchase_reasons(store);
    if (!reasons) return std::unexpected(reasons.error().text());
    std::array<uint32_t, 5> bought{};
    for (size_t i = 0; i < kUnlocks.size(); ++i)
        bought[i] = reasons->contains("shop:" + std::string(kUnlocks[i])) ? 1 : 0;
    GameLimits l;
    l.max_pack = 3 + bought[0];
    l.quests_per_day = 3 + bought[1];
    l.freeze_cap = 2 + bought[2];
    l.max_rank = static_cast<uint8_t>(4 + bought[3]);
    l.mends_per_day = 1 + bought[4];
    l.max_per_break = map_is(*all, "big_break_date", day) ? 5 : 3;
    l.double_goal = map_is(*all, "double_goal_date", day);
    l.xp_boost = map_is(*all, "xp_boost_pending", "1");
    l.token_double = map_is(*all, "token_double_pending", "1");
    return l;
}

bool setting_is_date(storage::Store& store, std::string_view key, core::Date date) {
    auto v = storage::get_setting(store, key);
    return v && *v && **v == core::format_date(date);
}

bool setting_is_one(storage::Store& store, std::string_view key) {
    auto v = storage::get_setting(store, key);
    return v && *v && **v == "1";
}

bool is_boost_pending(storage::Store& store) {
    auto all = storage::read_all_settings(store);
    return all && map_is(*all, "boost_pending", "1");
}

Out<bool> is_good_owned(storage::Store& store, std::string_view code, std::optional<std::string_view> phase) {
    auto plain = has_reason(store, "shop:" + std::string(code));
    if (!plain || *plain || !phase) return plain;
    return has_reason(store, "shop:" + std::string(code) + ":" + std::string(*phase));
}

bool is_retired_good(std::string_view code) {
    static constexpr std::array<std::string_view, 10> kRetired = {
        "rank", "mend", "boost", "freeze", "reroll", "xp_boost", "habit_pass", "quest_done", "double_goal", "third_freeze"};
    return std::find(kRetired.begin(), kRetired.end(), code) != kRetired.end();
}

void refresh_long_hold(AppState& state, core::UtcTime now) {
    if (!state.store) return;
    const core::Date day = day_of(now);
    const bool long_day = setting_is_date(*state.store, "long_hold_date", day);
    if (long_day && state.long_hold_day != day) {
        state.machine.hold = core::Duration::from_secs(kLongHoldSecs);
        state.long_hold_day = day;
    } else if (!long_day && state.long_hold_day) {
        state.machine.hold = core::Duration::from_secs(kShortHoldSecs);
        state.long_hold_day.reset();
    }
}

void install_day_hold(AppState& state, core::UtcTime now) {
    state.machine.hold = core::Duration::from_secs(kShortHoldSecs);
    state.long_hold_day.reset();
    refresh_long_hold(state, now);
}

bool can_mend_chain_today(storage::Store& store, core::UtcTime now) {
    const core::Date day = day_of(now);
    auto [from, to] = day_bounds(day);
    auto n = storage::count_token_entries_between(store, "chain_mend", from, to);
    if (!n) return false;
    auto limits = read_game_limits(store, day);
    if (!limits) return false;
    return *n < limits->mends_per_day;
}

}  // namespace orvane::app::game
