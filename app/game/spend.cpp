#include "app/game/spend.hpp"

#include "app/enforcement/overlay.hpp"
#include "app/game/bodies.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "core/enforcement.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/text.hpp"
#include "storage/game_repo.hpp"

namespace orvane::app::game {
namespace {

bool is_break(std::optional<core::SegmentKind> kind) {
    return kind == core::SegmentKind::break_short || kind == core::SegmentKind::break_long;
}


// Wakes the sync worker, closes the overlay when asked, tells every window; the answer.
BodyResult finish_spend(App& app, const TokenBalance& b, bool close) {
    wake_sync();
    if (close) close_overlay(app);
    const Json payload = token_balance_json(b);
    app.events().emit_all("tokens:spent", payload);
    return payload;
}

}  // namespace

Json token_balance_json(const TokenBalance& b) {
    Json out = Json::object();
    out["balance"] = b.balance;
    out["granted_secs"] = b.granted_secs;
    return out;
}

std::string spend_refusal_text(const core::TokenSpendError& err, bool english) {
    return translate_message(english, core::token_spend_text(err));
}

core::ActivityTarget spend_target_of(std::string_view trimmed) {
    if (auto host = core::normalize_site_host(trimmed)) return {core::TargetKind::site, *host};
    return {core::TargetKind::app, std::string(trimmed)};
}

Out<TokenBalance> spend_tokens(AppState& state, core::UtcTime now, const core::ActivityTarget& target,
                               std::string_view reason_target, uint32_t count) {
    const bool en = state.english;
    if (!state.store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state.store;
    using E = core::TokenSpendErrorKind;
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    const bool open_ended = state.machine.current && !state.machine.current->planned;
    const core::UtcTime start = core::pass_end_for(state.rules, target, now).value_or(now);
    const core::UtcTime cap = open_ended ? core::add_secs(start, int64_t{count} * core::kTokenAllowanceSecs)
                                         : core::add_secs(now, snap.remaining_secs);
    const int64_t usable = core::whole_secs_between(start, cap);
    auto before = storage::token_balance(store);
    if (!before) return std::unexpected(translate_message(en, before.error().text()));
    auto limits = read_game_limits(store, day_of(now));
    if (!limits) return std::unexpected(translate_message(en, limits.error()));
    auto refuse = [&](E kind, uint32_t limit = 0) -> Out<TokenBalance> {
        return std::unexpected(spend_refusal_text({kind, limit}, en));
    };
    if (count < 1 || count > limits->max_pack) return refuse(E::pack_range, limits->max_pack);
    if (!is_break(snap.kind)) return refuse(E::not_in_break);
    if (usable < kMinGrantSecs) return refuse(E::break_ending);
    if (*before < int64_t{count}) return refuse(E::no_tokens);
    if (uint64_t{state.spent_this_break} + count > limits->max_per_break)
        return refuse(E::break_limit, limits->max_per_break);
    if (int64_t{count - 1} * core::kTokenAllowanceSecs >= usable) return refuse(E::pack_too_big);
    const std::string reason = "spent:" + std::string(reason_target);
    if (auto ok = storage::insert_token_entry(store, now, -int64_t{count}, reason, std::nullopt); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    state.spent_this_break += count;
    const int64_t granted =
        core::grant_timed_pass(state.rules, target, int64_t{count} * core::kTokenAllowanceSecs, now, cap);
    // The row is written: a failed read answers what the wallet must now hold.
    auto after = storage::token_balance(store);
    return TokenBalance{after ? *after : *before - int64_t{count}, granted > 0 ? granted : 0};
}

BodyResult game_spend_token(App& app, const Args& args) {
    sync_before_spending(app);
    TokenBalance done;
    {
        StateGuard state = lock_state(*app.state());
        const std::string_view trimmed = core::trim_white_space(args.text("target"));
        if (trimmed.empty()) return std::unexpected(message_in(state->english, "укажите, что разблокировать"));
        auto b = spend_tokens(*state, now_of(app), spend_target_of(trimmed), trimmed, args.opt_u32("count").value_or(1));
        if (!b) return std::unexpected(b.error());
        done = *b;
    }
    return finish_spend(app, done, false);
}

BodyResult overlay_spend_token(App& app, const Args& args) {
    sync_before_spending(app);
    TokenBalance done;
    {
        StateGuard state = lock_state(*app.state());
        const core::UtcTime now = now_of(app);
        auto held = core::active_enforcement_state(state->enforcement);
        if (!held || !held->target)
            return std::unexpected(message_in(state->english, "оверлей уже закрыт — открывать нечего"));
        const core::ActivityTarget target = *held->target;
        auto b = spend_tokens(*state, now, target, target.text, args.opt_u32("count").value_or(1));
        if (!b) return std::unexpected(b.error());
        done = *b;
        // As a dismissal does: the overlay is down and the target's grace starts again.
        core::EnforcementState& e = state->enforcement;
        e.overlay_shown = false;
        if (e.target) {
            e.first_seen = now;
            e.confirmed = false;
            e.busy = false;
        }
    }
    return finish_spend(app, done, true);
}

}  // namespace orvane::app::game
