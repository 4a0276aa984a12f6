// Day bets in `day_bets`: a stake of tokens on the day's focus goal, at most one per day. New bets
// are no longer taken, so the rows are read and settled only; a win's payout goes to the token
// ledger once (reason "bet_won"), and settling stamps the row for synchronisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct DayBet {
    std::string date;
    int64_t staked = 0;
    uint32_t goal = 0;
    std::optional<int64_t> payout;  // absent until settled
    bool settled = false;
    bool operator==(const DayBet&) const = default;
};

// Days strictly before `before` whose bet is still open, oldest first.
Result<std::vector<std::string>> unsettled_bet_dates(Store& store, std::string_view before);
Result<std::optional<DayBet>> get_day_bet(Store& store, std::string_view date);
// Sets the payout and settlement time of an open bet; a settled bet or no bet changes nothing.
Status settle_day_bet(Store& store, std::string_view date, int64_t payout, core::UtcTime at);

}  // namespace orvane::storage
