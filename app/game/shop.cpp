#include "app/game/shop.hpp"

#include <array>
#include <cstdint>

#include "app/game/bodies.hpp"
#include "app/game/spend.hpp"
#include "app/game/state.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/sync_signal.hpp"
#include "core/gamification/achievements.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/game_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::game {
namespace {

constexpr std::array<std::string_view, 3> kShopPhases = {"focus", "break_short", "break_long"};

bool is_phased(core::GoodKind k) { return k == core::GoodKind::sky || k == core::GoodKind::palette; }


// Whether a consumable's effect is in force today.
bool consumable_in_force(const ShopContext& ctx, std::string_view code) {
    storage::Store& store = *ctx.store;
    if (code == "mend") return ctx.machine != nullptr && core::build_timer_snapshot(*ctx.machine).chain_mended;
    if (code == "boost") return ctx.boost_pending;
    if (code == "long_hold") return ctx.long_hold_today;
    if (code == "xp_boost") return setting_is_one(store, "xp_boost_pending");
    if (code == "token_double") return setting_is_one(store, "token_double_pending");
    for (std::string_view dated : {"big_break", "double_goal", "reroll", "habit_pass", "quest_done"})
        if (code == dated) return setting_is_date(store, std::string(dated) + "_date", ctx.today);
    return false;
}

// The phase checks shared by picking and buying; a refusal in Russian.
std::optional<std::string_view> phase_refusal(const core::ShopGood& good, const std::optional<std::string>& phase) {
    if (phase && *phase == "custom") return "У своего отрезка отдельный цвет";
    if (!phase && is_phased(good.kind)) return "для неба и цвета нужна фаза";
    if (phase && !is_phased(good.kind)) return "этот товар не привязан к фазе";
    return std::nullopt;
}

}  // namespace

std::string_view good_kind_name(core::GoodKind kind) {
    switch (kind) {
        case core::GoodKind::sky: return "sky";
        case core::GoodKind::palette: return "palette";
        case core::GoodKind::frame: return "frame";
        case core::GoodKind::portrait: return "avatar";
        case core::GoodKind::sun: return "sun";
        case core::GoodKind::chime: return "chime";
        case core::GoodKind::badge: return "badge";
        case core::GoodKind::meadow: return "meadow";
        case core::GoodKind::consumable: return "consumable";
        case core::GoodKind::unlock: return "unlock";
    }
    return "unlock";
}

bool bought_in(const std::set<std::string>& purchases, std::string_view code, std::optional<std::string_view> phase) {
    if (purchases.contains(core::shop_purchase_reason(code, std::nullopt))) return true;
    return phase && purchases.contains(core::shop_purchase_reason(code, phase));
}

Out<ShopGoodRow> evaluate_shop_good(const ShopContext& ctx, const core::ShopGood& entry) {
    ShopGoodRow row;
    row.good = core::localize_shop_good(entry, ctx.lang);
    const core::ShopGood& g = row.good;
    const std::string code(g.code);
    auto owned_as = [&](std::optional<std::string_view> phase) {
        return core::good_is_owned(g, g.sold && bought_in(ctx.purchases, code, phase), ctx.unlocked);
    };
    if (is_phased(g.kind)) {
        for (std::string_view phase : kShopPhases)
            row.phases.push_back({std::string(phase), owned_as(phase), look_slot_value(ctx.look, g.kind, phase) == code});
    } else if (g.kind == core::GoodKind::unlock) {
        row.owned = bought_in(ctx.purchases, code, std::nullopt);
    } else if (g.kind == core::GoodKind::consumable) {
        row.owned = consumable_in_force(ctx, code);
    } else {
        row.owned = owned_as(std::nullopt);
        row.active = look_slot_value(ctx.look, g.kind, std::nullopt) == code;
    }
    if (g.achievement)
        if (auto a = core::find_achievement(*g.achievement)) {
            const core::AchievementDef t = core::achievement_texts(*a, ctx.lang);
            row.unlock_hint = std::string(t.family_title) + " — " + t.title;
        }
    row.wished = ctx.wished == code;
    row.retired = is_retired_good(code);
    return row;
}

Json shop_good_row_json(const ShopGoodRow& row) {
    const core::ShopGood& g = row.good;
    Json out = Json::object();
    out["code"] = std::string(g.code);
    out["kind"] = std::string(good_kind_name(g.kind));
    out["title"] = std::string(g.title);
    out["hint"] = std::string(g.hint);
    out["price"] = g.sold ? Json(int64_t{g.cost}) : Json(nullptr);
    out["unlock"] = g.achievement ? Json(std::string(*g.achievement)) : Json(nullptr);
    out["unlock_hint"] = row.unlock_hint ? Json(*row.unlock_hint) : Json(nullptr);
    out["owned"] = row.owned;
    out["active"] = row.active;
    Json phases = Json::array();
    for (const auto& p : row.phases) phases.push_back(Json{{"phase", p.phase}, {"owned", p.owned}, {"active", p.active}});
    out["phases"] = std::move(phases);
    out["min_level"] = g.min_level ? Json(*g.min_level) : Json(nullptr);
    out["wished"] = row.wished;
    out["retired"] = row.retired;
    return out;
}

Out<void> pay_tokens(storage::Store& store, core::UtcTime now, int64_t price, std::string_view reason, bool english) {
    auto balance = storage::token_balance(store);
    if (!balance) return std::unexpected(balance.error().text());
    if (*balance < price) {
        const bool few = price >= 0 && price <= int64_t{UINT32_MAX} &&
                         core::plural_category(core::Language::Russian, static_cast<uint32_t>(price)) ==
                             core::PluralForm::few;
        const std::string_view tmpl =
            few ? "нужно {price} жетона, в кошельке {balance}" : "нужно {price} жетонов, в кошельке {balance}";
        return std::unexpected(core::fill_placeholders(
            message_in(english, tmpl), {{"price", std::to_string(price)}, {"balance", std::to_string(*balance)}}));
    }
    if (auto ok = storage::insert_token_entry(store, now, -price, reason, std::nullopt); !ok)
        return std::unexpected(ok.error().text());
    return {};
}

BodyResult shop_state(App& app, const Args&) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    auto fail = [en](const std::string& text) -> BodyResult { return std::unexpected(translate_message(en, text)); };
    ShopContext ctx;
    ctx.lang = en ? core::Language::English : core::Language::Russian;
    ctx.store = &store;
    auto unlocked = storage::list_achievement_codes(store);
    if (!unlocked) return fail(unlocked.error().text());
    ctx.unlocked = std::move(*unlocked);
    auto look = read_look(store);
    if (!look) return fail(look.error());
    ctx.look = std::move(*look);
    ctx.boost_pending = is_boost_pending(store);
    ctx.today = day_of(now_of(app));
    ctx.long_hold_today = setting_is_date(store, "long_hold_date", ctx.today);
    if (auto wish = storage::get_setting(store, "wish"); wish && *wish && !(*wish)->empty()) ctx.wished = **wish;
    ctx.machine = &state->machine;
    auto purchases = storage::shop_purchase_reasons(store);
    if (!purchases) return fail(purchases.error().text());
    ctx.purchases = std::move(*purchases);
    Json out = Json::array();
    for (const core::ShopGood& good : core::shop_catalogue()) {
        auto row = evaluate_shop_good(ctx, good);
        if (!row) return fail(row.error());
        out.push_back(shop_good_row_json(*row));
    }
    return out;
}

BodyResult shop_pick(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    storage::Store& store = *state->store;
    auto refuse = [en](std::string_view text) -> BodyResult { return std::unexpected(message_in(en, text)); };
    const std::optional<std::string> phase = args.opt_text("phase");
    auto good = core::find_shop_good(args.text("code"));
    if (!good) return refuse("такого товара нет");
    if (good->kind == core::GoodKind::consumable || good->kind == core::GoodKind::unlock)
        return refuse("это нельзя выбрать — только купить");
    if (auto r = phase_refusal(*good, phase)) return refuse(*r);
    bool bought = false;
    if (good->sold) {
        auto b = is_good_owned(store, good->code, phase);
        if (!b) return std::unexpected(translate_message(en, b.error()));
        bought = *b;
    }
    auto unlocked = storage::list_achievement_codes(store);
    if (!unlocked) return std::unexpected(translate_message(en, unlocked.error().text()));
    if (!core::good_is_owned(*good, bought, *unlocked)) return refuse("это ещё не открыто");
    const auto key = core::look_slot_key(good->kind, phase);
    if (!key) return refuse("этот товар не привязан к фазе");
    if (auto ok = storage::set_setting(store, *key, good->code); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    emit_look_changed(app, store);
    return Json(nullptr);
}

BodyResult shop_wish(App& app, const Args& args) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    std::string value;
    if (auto code = args.opt_text("code")) {
        auto good = core::find_shop_good(*code);
        if (!good) return std::unexpected(message_in(en, "такого товара нет"));
        if (!good->sold) return std::unexpected(message_in(en, "это не продаётся — желать нечего"));
        value = *code;
    }
    if (auto ok = storage::set_setting(*state->store, "wish", value); !ok)
        return std::unexpected(translate_message(en, ok.error().text()));
    return Json(nullptr);
}

namespace {

// Checks in order, all before anything is written; a refusal in the interface language.
std::optional<std::string> purchase_refusal(storage::Store& store, const std::string& code,
                                            const std::optional<std::string>& phase, core::Date today, bool en) {
    if (is_retired_good(code)) return message_in(en, kRetiredText);
    auto good = core::find_shop_good(code);
    if (!good) return message_in(en, "такого товара нет");
    if (auto r = phase_refusal(*good, phase)) return message_in(en, *r);
    if (good->min_level) {
        auto level = read_level(store);
        if (!level) return translate_message(en, level.error());
        if (level->level < *good->min_level)
            return core::fill_placeholders(message_in(en, "откроется с {min} уровня"),
                                           {{"min", std::to_string(*good->min_level)}});
    }
    if (!good->sold) return message_in(en, "это не продаётся — умолчание или за достижение");
    if (code == "long_hold") {
        if (setting_is_date(store, "long_hold_date", today)) return message_in(en, "долгий чай сегодня уже куплен");
    } else if (code == "big_break") {
        if (setting_is_date(store, "big_break_date", today)) return message_in(en, "щедрый перерыв сегодня уже куплен");
    } else if (code == "token_double") {
        if (setting_is_one(store, "token_double_pending"))
            return message_in(en, "двойной жетон уже взведён — дождитесь чистого отрезка");
    } else if (good->kind != core::GoodKind::consumable) {
        auto owned = is_good_owned(store, code, phase);
        if (!owned) return translate_message(en, owned.error());
        if (*owned) return message_in(en, "это уже куплено");
    }
    return std::nullopt;
}

// The row, the effect, the emptied wish and the new balance, all or nothing.
Out<int64_t> buy_in_savepoint(storage::Store& store, const core::ShopGood& good, const std::optional<std::string>& phase,
                              core::UtcTime now, core::Date today, bool en) {
    auto sp = storage::Savepoint::begin(store, "purchase");
    if (!sp) return std::unexpected(translate_message(en, sp.error().text()));
    auto steps = [&]() -> Out<int64_t> {
        const std::string code(good.code);
        if (auto paid = pay_tokens(store, now, good.cost, core::shop_purchase_reason(code, phase), en); !paid)
            return std::unexpected(paid.error());
        storage::Status effect;
        if (code == "long_hold") effect = storage::set_setting(store, "long_hold_date", core::format_date(today));
        else if (code == "big_break") effect = storage::set_setting(store, "big_break_date", core::format_date(today));
        else if (code == "token_double") effect = storage::set_setting(store, "token_double_pending", "1");
        if (!effect) return std::unexpected(effect.error().text());
        auto wish = storage::get_setting(store, "wish");
        if (!wish) return std::unexpected(wish.error().text());
        if (*wish && **wish == code)
            if (auto ok = storage::set_setting(store, "wish", ""); !ok) return std::unexpected(ok.error().text());
        auto balance = storage::token_balance(store);
        if (!balance) return std::unexpected(balance.error().text());
        return *balance;
    };
    auto balance = steps();
    if (!balance) {
        (void)sp->rollback();
        return std::unexpected(translate_message(en, balance.error()));
    }
    // A failed release is rolled back by the guard.
    if (auto ok = sp->release(); !ok) return std::unexpected(translate_message(en, ok.error().text()));
    return *balance;
}

}  // namespace

BodyResult shop_buy(App& app, const Args& args) {
    sync_before_spending(app);
    int64_t balance = 0;
    {
        StateGuard state = lock_state(*app.state());
        const bool en = state->english;
        if (!state->store) return std::unexpected(internal_error_text(en));
        storage::Store& store = *state->store;
        const core::UtcTime now = now_of(app);
        const std::string code = args.text("code");
        const std::optional<std::string> phase = args.opt_text("phase");
        const core::Date today = day_of(now);
        if (auto refusal = purchase_refusal(store, code, phase, today, en)) return std::unexpected(*refusal);
        auto paid = buy_in_savepoint(store, *core::find_shop_good(code), phase, now, today, en);
        if (!paid) return std::unexpected(paid.error());
        balance = *paid;
        if (code == "long_hold") refresh_long_hold(*state, now);
    }
    wake_sync();
    return Json(balance);
}

}  // namespace orvane::app::game
