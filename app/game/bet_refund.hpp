// Reconciling this device's stakes with the merged bet rows, and today's bet as the game shows it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/days/bet.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app::bet {

// This device's stakes that no bet row accounts for, less what was already refunded, per day;
// in day order.
std::expected<std::vector<BetRefundRow>, std::string> bet_refund_rows(storage::Store& store);
// One "bet_refund" row per day whose refunds differ from its unmatched stakes; stops at the
// first failed insert (the rows before it stay).
std::expected<void, std::string> refund_orphaned_bets(storage::Store& store, core::UtcTime now);

// Today's bet as `game_state` shows it, after reconciling the stakes (a failure there is only
// logged). A storage error gives its untranslated text.
std::expected<nlohmann::ordered_json, std::string> bet_state_json(storage::Store& store, core::UtcTime now,
                                                                  bool english);

}  // namespace orvane::app::bet
