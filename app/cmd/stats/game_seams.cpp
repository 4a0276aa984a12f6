// The game limits a count reads, whether a good was bought, the retired goods and the affordable
// wish. The game economy builds its shop on these.
#include <algorithm>
#include <array>

#include "app/cmd/stats/counting.hpp"
#include "storage/repo_reads.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app::stats {

namespace {

Out<bool> has_purchase(storage::Store& store, std::string_view reason) {
    auto n = storage::query_int(store, "SELECT EXISTS (SELECT 1 FROM token_ledger WHERE reason = ?1)", reason);
    if (!n) return std::unexpected(n.error().text());
    return *n != 0;
}

}  // namespace

Out<bool> is_good_owned(storage::Store& store, std::string_view code, std::optional<std::string_view> phase) {
    auto plain = has_purchase(store, "shop:" + std::string(code));
    if (!plain || *plain || !phase) return plain;
    return has_purchase(store, "shop:" + std::string(*phase) + ":" + std::string(code));
}

bool is_retired_good(std::string_view code) {
    static constexpr std::array<std::string_view, 10> kRetired = {
        "rank", "mend", "boost", "freeze", "reroll", "xp_boost", "habit_pass", "quest_done", "double_goal", "third_freeze"};
    return std::find(kRetired.begin(), kRetired.end(), code) != kRetired.end();
}

Out<GameLimits> read_game_limits(storage::Store& store, core::Date date) {
    GameLimits limits;
    auto third = is_good_owned(store, "third_freeze", std::nullopt);
    if (!third) return std::unexpected(third.error());
    if (*third) limits.freeze_cap = 3;
    auto fifth = is_good_owned(store, "fifth_rank", std::nullopt);
    if (!fifth) return std::unexpected(fifth.error());
    if (*fifth) limits.max_rank = 5;
    auto dg = storage::get_setting(store, "double_goal_date");
    if (!dg) return std::unexpected(dg.error().text());
    limits.double_goal = *dg && **dg == core::format_date(date);
    return limits;
}

Out<std::optional<AffordableWish>> affordable_wish(storage::Store& store, int64_t balance) {
    auto wish = storage::get_setting(store, "wish");
    if (!wish) return std::unexpected(wish.error().text());
    if (!*wish) return std::optional<AffordableWish>{};
    auto good = core::find_shop_good(**wish);
    if (!good || !good->sold) return std::optional<AffordableWish>{};
    if (balance < static_cast<int64_t>(good->cost)) return std::optional<AffordableWish>{};
    return std::optional<AffordableWish>{AffordableWish{std::string(good->code), std::string(good->title), good->cost}};
}

}  // namespace orvane::app::stats
