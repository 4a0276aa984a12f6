// The shop: one row per catalogue good with what is owned, in use, wished and still sold; picking
// a look, wishing, and buying with tokens.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/game/look.hpp"
#include "core/gamification/shop.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app::game {

inline constexpr std::string_view kRetiredText = "Этот товар больше не продаётся. Прежние покупки сохранены.";

struct ShopContext {
    core::Language lang = core::Language::Russian;
    storage::Store* store = nullptr;
    std::vector<std::string> unlocked;      // achievement codes
    Look look;
    bool boost_pending = false;
    bool long_hold_today = false;
    const core::Machine* machine = nullptr;
    core::Date today;
    std::optional<std::string> wished;
    std::set<std::string> purchases;        // the ledger's "shop:" reasons
};

struct ShopPhaseRow {
    std::string phase;
    bool owned = false;
    bool active = false;
};

struct ShopGoodRow {
    core::ShopGood good;  // texts in the context's language
    std::optional<std::string> unlock_hint;
    bool owned = false;
    bool active = false;
    std::vector<ShopPhaseRow> phases;
    bool wished = false;
    bool retired = false;
};

// Whether the purchase set holds the good for the phase (a purchase without phase covers all).
bool bought_in(const std::set<std::string>& purchases, std::string_view code, std::optional<std::string_view> phase);

Out<ShopGoodRow> evaluate_shop_good(const ShopContext& ctx, const core::ShopGood& good);
Json shop_good_row_json(const ShopGoodRow& row);
std::string_view good_kind_name(core::GoodKind kind);

// Inside the state's lock: the balance covers the price, then the purchase row. Refusals are in
// the interface language; storage texts are left for the caller to translate.
Out<void> pay_tokens(storage::Store& store, core::UtcTime now, int64_t price, std::string_view reason, bool english);

}  // namespace orvane::app::game
