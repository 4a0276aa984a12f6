// The shop: the built-in catalogue of goods, who owns what, the ledger reason of a purchase, the
// settings key of a chosen look, how many tokens a break may take at once, day-bet payouts and
// the refusals of a token spend.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/i18n.hpp"

namespace orvane::core {

// Sky and palette are chosen per timer phase; the other looks once; consumables act for a day or
// the next focus; unlocks change a limit for good.
enum class GoodKind : uint8_t { sky, palette, frame, portrait, sun, chime, badge, meadow, consumable, unlock };

struct ShopGood {
    bool sold = false;
    uint32_t cost = 0;  // tokens; 0 when not sold
    std::optional<uint32_t> min_level;
    std::string_view code;
    std::string_view title;  // Russian
    std::string_view hint;   // Russian, one line
    std::optional<std::string_view> achievement;  // the achievement that gives it
    GoodKind kind = GoodKind::sky;
};

// One row of the English table beside the catalogue.
struct ShopGoodText {
    std::string_view code;
    std::string_view title;
    std::string_view hint;
};

// 149 goods in shop order, and their English texts in the same order.
std::span<const ShopGood> shop_catalogue();
std::span<const ShopGoodText> shop_catalogue_en();

std::optional<ShopGood> find_shop_good(std::string_view code);
ShopGood localize_shop_good(const ShopGood& good, Language lang);
bool good_is_owned(const ShopGood& good, bool bought, std::span<const std::string> unlocked);

// `phase` is a segment kind's text form ("focus", "break_short", "break_long", "custom").
std::string shop_purchase_reason(std::string_view code, std::optional<std::string_view> phase);
std::optional<std::string> look_slot_key(GoodKind kind, std::optional<std::string_view> phase);

inline constexpr int64_t kTokenAllowanceSecs = 600;  // what one token buys in a break

uint32_t max_break_pack(int64_t balance, uint32_t spent_this_break, int64_t secs_left, uint32_t pack_limit,
                        uint32_t per_break_limit);
// Twice the stake when the result reaches the goal (a goal of 0 counts as 1); else 0.
uint64_t bet_payout(uint64_t stake, uint32_t result, uint32_t goal);

enum class TokenSpendErrorKind : uint8_t {
    not_in_break,
    no_tokens,
    break_limit,
    break_ending,
    pack_range,
    pack_too_big,
};

struct TokenSpendError {
    TokenSpendErrorKind kind = TokenSpendErrorKind::not_in_break;
    uint32_t limit = 0;  // the limit of break_limit and pack_range
    bool operator==(const TokenSpendError&) const = default;
};

// The Russian refusal text; English comes from the message table.
std::string token_spend_text(const TokenSpendError& err);

}  // namespace orvane::core
