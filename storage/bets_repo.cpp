#include "storage/bets_repo.hpp"

#include "storage/repo_reads.hpp"

namespace orvane::storage {

Result<std::vector<std::string>> unsettled_bet_dates(Store& store, std::string_view before) {
    std::vector<std::string> out;
    auto st = store.for_each("SELECT date FROM day_bets WHERE settled_at IS NULL AND date < ?1 ORDER BY date",
                             [&](const Statement& r) { out.push_back(r.text(0)); }, before);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::optional<DayBet>> get_day_bet(Store& store, std::string_view date) {
    std::optional<DayBet> out;
    auto st = store.for_each(
        "SELECT date, staked, goal, payout, settled_at FROM day_bets WHERE date = ?1",
        [&](const Statement& r) -> Status {
            auto goal = narrow_int<uint32_t>(r.int64(2));
            if (!goal) return fail(std::move(goal.error()));
            out = DayBet{r.text(0), r.int64(1), *goal, r.get<std::optional<int64_t>>(3), !r.is_null(4)};
            return {};
        },
        date);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Status settle_day_bet(Store& store, std::string_view date, int64_t payout, core::UtcTime at) {
    auto changed = store.execute("UPDATE day_bets SET payout = ?2, settled_at = ?3 WHERE date = ?1 AND settled_at IS NULL",
                                 date, payout, core::format_utc(at));
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

}  // namespace orvane::storage
