// Spending tokens in a break on timed access to one blocked site or program, and the exchange
// with the server that runs before every spend so the wallet includes other devices' spending.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/days/limits.hpp"
#include "app/sync/sync_round.hpp"
#include "core/gamification/shop.hpp"
#include "core/rules.hpp"

namespace orvane::app {
class App;
}

namespace orvane::app::game {

inline constexpr int64_t kMinGrantSecs = 60;

struct TokenBalance {
    int64_t balance = 0;
    int64_t granted_secs = 0;
    bool operator==(const TokenBalance&) const = default;
};
Json token_balance_json(const TokenBalance& b);

// Before the state's lock: the short exchange with the server when signed in. Never refuses.
using app::sync_before_spending;

// The refusal text in the interface language.
std::string spend_refusal_text(const core::TokenSpendError& err, bool english);

// Under the lock: checks the request, writes the ledger row "spent:<reason_target>", counts it
// into the break and grants the pass. Refusals and storage errors come back translated.
Out<TokenBalance> spend_tokens(AppState& state, core::UtcTime now, const core::ActivityTarget& target,
                               std::string_view reason_target, uint32_t count);

// The target a typed text names: a site when it reduces to a host, else a program as typed.
core::ActivityTarget spend_target_of(std::string_view trimmed);

}  // namespace orvane::app::game
