#include "core/gamification/shop.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace orvane::core {

std::optional<ShopGood> find_shop_good(std::string_view code) {
    for (const auto& g : shop_catalogue()) {
        if (g.code == code) return g;
    }
    return std::nullopt;
}

ShopGood localize_shop_good(const ShopGood& good, Language lang) {
    ShopGood out = good;
    if (lang != Language::English) return out;
    for (const auto& en : shop_catalogue_en()) {
        if (en.code == good.code) {
            out.title = en.title;
            out.hint = en.hint;
            break;
        }
    }
    return out;
}

bool good_is_owned(const ShopGood& good, bool bought, std::span<const std::string> unlocked) {
    if (good.sold) return bought;
    if (!good.achievement) return true;
    return std::find(unlocked.begin(), unlocked.end(), *good.achievement) != unlocked.end();
}

std::string shop_purchase_reason(std::string_view code, std::optional<std::string_view> phase) {
    std::string out = "shop:";
    out += code;
    if (phase) {
        out += ':';
        out += *phase;
    }
    return out;
}

std::optional<std::string> look_slot_key(GoodKind kind, std::optional<std::string_view> phase) {
    if (phase) {
        if (kind == GoodKind::sky) return "sky_" + std::string(*phase);
        if (kind == GoodKind::palette) return "palette_" + std::string(*phase);
        return std::nullopt;
    }
    switch (kind) {
        case GoodKind::frame: return "frame";
        case GoodKind::portrait: return "portrait";
        case GoodKind::sun: return "sun";
        case GoodKind::chime: return "chime";
        case GoodKind::badge: return "badge";
        case GoodKind::meadow: return "meadow";
        default: return std::nullopt;
    }
}

uint32_t max_break_pack(int64_t balance, uint32_t spent_this_break, int64_t secs_left, uint32_t pack_limit,
                        uint32_t per_break_limit) {
    if (pack_limit == 0) return 0;
    // Each condition holds for every n up to its bound, so the largest n is the smallest bound.
    int64_t room = int64_t{per_break_limit} - int64_t{spent_this_break};
    int64_t by_time = secs_left <= 0 ? 0 : (secs_left - 1) / kTokenAllowanceSecs + 1;  // (n-1)*600 < left
    int64_t n = std::min({int64_t{pack_limit}, balance, room, by_time});
    if (n >= 2) return static_cast<uint32_t>(n);
    if (secs_left >= 60 && balance > 0 && room >= 1) return 1;
    return 0;
}

uint64_t bet_payout(uint64_t stake, uint32_t result, uint32_t goal) {
    if (result < std::max(goal, 1u)) return 0;
    // A stake past half the range would wrap; pay the most there is instead.
    if (stake > std::numeric_limits<uint64_t>::max() / 2) return std::numeric_limits<uint64_t>::max();
    return stake * 2;
}

std::string token_spend_text(const TokenSpendError& err) {
    std::string_view word = err.limit == 1 ? "жетона" : "жетонов";
    switch (err.kind) {
        case TokenSpendErrorKind::not_in_break: return "жетон тратится только в перерыве";
        case TokenSpendErrorKind::no_tokens: return "жетонов нет — заверши отрезок без нарушений";
        case TokenSpendErrorKind::break_limit:
            return fmt::format("за один перерыв можно потратить не больше {} {}", err.limit, word);
        case TokenSpendErrorKind::break_ending: return "перерыв кончается — жетон не окупится";
        case TokenSpendErrorKind::pack_range: return fmt::format("за раз тратится от одного до {} {}", err.limit, word);
        case TokenSpendErrorKind::pack_too_big: return "перерыв короче — столько жетонов не окупится";
    }
    return {};
}

}  // namespace orvane::core
