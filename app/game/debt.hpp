// The notice of a wallet that an exchange left below zero: once per debt, keyed by the row where
// the final stretch below zero began.
#pragma once

#include <optional>

#include "app/events/event_payloads.hpp"
#include "storage/game_repo.hpp"

namespace orvane::app {
struct AppState;
}

namespace orvane::app::game {

// The notice for a replay's result; none when the wallet ends at zero or above.
std::optional<Notice> wallet_debt_notice_for(const storage::TokenOverdraft& replay, bool english);
// Under the lock, after an exchange that received records: queues the notice on a debt.
void wallet_debt_notice(AppState& state);

}  // namespace orvane::app::game
