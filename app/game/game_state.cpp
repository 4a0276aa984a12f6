#include "app/game/state.hpp"

#include <algorithm>

#include "app/days/counting.hpp"
#include "app/game/bet_refund.hpp"
#include "app/game/bodies.hpp"
#include "app/game/game.hpp"
#include "app/game/look.hpp"
#include "app/game/shop.hpp"
#include "app/game/spend.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "core/gamification/levels.hpp"
#include "core/gamification/quests.hpp"
#include "core/gamification/streak.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/text.hpp"
#include "storage/game_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::game {

LevelView level_view(int64_t total_xp, uint32_t paid_level) {
    LevelView v;
    v.xp = std::max<int64_t>(total_xp, 0);
    const core::LevelProgress p = core::level_progress(v.xp);
    v.level = static_cast<uint32_t>(std::min<uint64_t>(p.level, UINT32_MAX));
    v.gained = p.into_level;
    v.needed = p.to_next;
    // A level once paid never drops.
    if (paid_level > v.level) {
        v.level = paid_level;
        v.gained = 0;
        v.needed = static_cast<int64_t>(core::level_start_xp(uint64_t{paid_level} + 1)) - v.xp;
    }
    return v;
}

Out<LevelView> read_level(storage::Store& store) {
    auto xp = storage::total_xp_earned(store);
    if (!xp) return std::unexpected(xp.error().text());
    auto paid = storage::last_rewarded_level(store);
    if (!paid) return std::unexpected(paid.error().text());
    return level_view(*xp, *paid);
}

SpendNow spend_now(std::optional<core::SegmentKind> kind, bool open_ended, int64_t remaining_secs, int64_t balance,
                   uint32_t spent_this_break, const GameLimits& limits) {
    using E = core::TokenSpendErrorKind;
    SpendNow out;
    if (kind != core::SegmentKind::break_short && kind != core::SegmentKind::break_long) {
        out.hint = core::TokenSpendError{E::not_in_break, 0};
        return out;
    }
    const int64_t left = open_ended ? int64_t{limits.max_pack} * core::kTokenAllowanceSecs : remaining_secs;
    if (left < kMinGrantSecs) out.hint = core::TokenSpendError{E::break_ending, 0};
    else if (balance < 1) out.hint = core::TokenSpendError{E::no_tokens, 0};
    else if (uint64_t{spent_this_break} + 1 > limits.max_per_break)
        out.hint = core::TokenSpendError{E::break_limit, limits.max_per_break};
    out.can_spend = !out.hint;
    out.useful_pack = core::max_break_pack(balance, spent_this_break, left, limits.max_pack, limits.max_per_break);
    return out;
}

namespace {


// The day's quests, generated and stored at the first call of the day.
Out<std::vector<storage::Quest>> todays_quests(storage::Store& store, core::UtcTime now, core::Date today,
                                               const GameLimits& limits) {
    const std::string date = core::format_date(today);
    auto quests = storage::list_quests_for_date(store, date);
    if (!quests) return std::unexpected(quests.error().text());
    if (!quests->empty()) return std::move(*quests);
    auto facts = stats::quest_pick_context(store, now);
    if (!facts) return std::unexpected(facts.error());
    const uint32_t goal = stats::read_daily_goal(store);
    const auto picked = core::quest_texts(*facts, goal, static_cast<size_t>(limits.quests_per_day), {});
    if (auto ok = storage::insert_quest(store, date, picked); !ok) return std::unexpected(ok.error().text());
    if (auto ok = stats::update_quest_progress(store, today, now); !ok) return std::unexpected(ok.error());
    quests = storage::list_quests_for_date(store, date);
    if (!quests) return std::unexpected(quests.error().text());
    return std::move(*quests);
}

}  // namespace

BodyResult game_state(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    const core::Language lang = en ? core::Language::English : core::Language::Russian;
    const core::UtcTime now = now_of(app);
    const core::Date today = day_of(now);
    auto fail = [en](const std::string& text) -> BodyResult { return std::unexpected(translate_message(en, text)); };

    auto level = read_level(store);
    if (!level) return fail(level.error());
    auto limits = read_game_limits(store, today);
    if (!limits) return fail(limits.error());
    auto quests = todays_quests(store, now, today, *limits);
    if (!quests) return fail(quests.error());
    auto balance = storage::token_balance(store);
    if (!balance) return fail(balance.error().text());
    const core::TimerSnapshot snap = core::build_timer_snapshot(state->machine);
    const bool open_ended = state->machine.current && !state->machine.current->planned;
    const SpendNow spend =
        spend_now(snap.kind, open_ended, snap.remaining_secs, *balance, state->spent_this_break, *limits);
    auto streak = storage::read_streak_state(store);
    if (!streak) return fail(streak.error().text());
    auto chain_best = stats::longest_focus_run(store);
    if (!chain_best) return fail(chain_best.error());
    auto own_title = storage::get_setting(store, "custom_title");
    if (!own_title) return fail(own_title.error().text());
    auto title_bought = storage::count_token_entries(store, "shop:custom_title");
    auto look = read_look(store);
    if (!look) return fail(look.error());
    auto unlocked = storage::list_achievement_codes(store);
    if (!unlocked) return fail(unlocked.error().text());
    auto bet = bet::bet_state_json(store, now, en);
    if (!bet) return fail(bet.error());

    Json out = Json::object();
    out["xp"] = level->xp;
    out["level"] = level->level;
    out["level_gained"] = level->gained;
    out["level_needed"] = level->needed;
    out["tokens"] = *balance;
    out["spent_this_break"] = state->spent_this_break;
    out["can_spend"] = spend.can_spend;
    out["spend_hint"] = spend.hint ? Json(spend_refusal_text(*spend.hint, en)) : Json(nullptr);
    core::StreakState shown = *streak;
    shown.current = core::displayed_streak_days(*streak, today);
    out["streak"] = storage::streak_state_json(shown);
    Json quest_list = Json::array();
    for (storage::Quest q : *quests) {
        if (en && !q.title_en.empty()) q.title = q.title_en;
        quest_list.push_back(storage::quest_json(q));
    }
    out["quests"] = std::move(quest_list);
    Json achievements = Json::array();
    for (const auto& a : core::achievement_definitions()) achievements.push_back(stats::achievement_json(a, lang));
    out["achievements"] = std::move(achievements);
    out["unlocked"] = *unlocked;
    out["allowance_secs"] = core::kTokenAllowanceSecs;
    out["useful_pack"] = spend.useful_pack;
    out["bet"] = std::move(*bet);
    out["min_grant_secs"] = kMinGrantSecs;
    out["chain_best"] = *chain_best;
    const std::string_view trimmed = *own_title ? core::trim_white_space(**own_title) : std::string_view();
    if (title_bought && *title_bought > 0 && !trimmed.empty()) out["title"] = std::string(trimmed);
    else out["title"] = std::string(core::level_title(lang, level->level));
    if (auto next = core::next_level_title(lang, level->level))
        out["next_title"] = Json::array({next->first_level, std::string(next->title)});
    else
        out["next_title"] = nullptr;
    Json ladder = Json::array();
    for (const auto& step : core::level_titles(lang))
        ladder.push_back(Json{{"level", step.first_level}, {"title", std::string(step.title)}, {"xp", static_cast<int64_t>(step.xp_needed)}});
    out["ladder"] = std::move(ladder);
    out["look"] = look_json(*look);
    out["perks"] = game_limits_json(*limits);
    return out;
}

BodyResult retired_purchase(App& app, const Args&) {
    sync_before_spending(app);
    StateGuard state = lock_state(*app.state());
    return std::unexpected(message_in(state->english, kRetiredText));
}

}  // namespace orvane::app::game

namespace orvane::app::cmd {

void register_game_commands(Dispatcher& d) {
    using namespace game;
    d.register_body("game_state", game_state);
    d.register_body("look_state", look_state);
    d.register_body("profile_set_title", profile_set_title);
    d.register_body("shop_state", shop_state);
    d.register_body("shop_pick", shop_pick);
    d.register_body("shop_wish", shop_wish);
    d.register_body("shop_buy", shop_buy);
    d.register_body("game_spend_token", game_spend_token);
    d.register_body("overlay_spend_token", overlay_spend_token);
    d.register_body("chain_mend", retired_purchase);
    d.register_body("game_buy_rank", retired_purchase);
    d.register_body("game_buy_freeze", retired_purchase);
}

}  // namespace orvane::app::cmd
