// The retired `bet_place` beside the reconciliation.
#include "app/game/bet_refund.hpp"

#include <cstdio>

#include "app/days/bet.hpp"
#include "app/days/counting.hpp"
#include "app/game/bet_commands.hpp"
#include "app/game/spend.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "storage/bets_repo.hpp"
#include "storage/game_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/stats_repo.hpp"

namespace orvane::app::bet {
namespace {

// A stake row matches its day's bet when it was placed at the row's time for the row's stake.
constexpr std::string_view kRefundRows =
    "SELECT l.ref_id, "
    "coalesce(sum(CASE WHEN l.ts = b.placed_at AND -l.delta = b.staked THEN 0 ELSE -l.delta END), 0), "
    "coalesce((SELECT sum(r.delta) FROM token_ledger r WHERE r.reason = 'bet_refund' AND r.device_id = ?1 "
    "AND r.ref_id = l.ref_id), 0) "
    "FROM token_ledger l JOIN day_bets b "
    "ON b.date = printf('%04d-%02d-%02d', l.ref_id / 10000, l.ref_id / 100 % 100, l.ref_id % 100) "
    "WHERE l.reason = 'bet' AND l.device_id = ?1 AND l.ref_id IS NOT NULL "
    "GROUP BY l.ref_id ORDER BY l.ref_id";

}  // namespace

std::expected<std::vector<BetRefundRow>, std::string> bet_refund_rows(storage::Store& store) {
    auto device = storage::ensure_device_id(store);
    if (!device) return std::unexpected(device.error().text());
    std::vector<BetRefundRow> out;
    std::string bad;
    auto st = store.for_each(
        kRefundRows,
        [&](const storage::Statement& r) {
            auto row = read_bet_refund_row(r);
            if (!row) {
                if (bad.empty()) bad = row.error();
                return;
            }
            out.push_back(*row);
        },
        *device);
    if (!st) return std::unexpected(st.error().text());
    if (!bad.empty()) return std::unexpected(bad);
    return out;
}

std::expected<void, std::string> refund_orphaned_bets(storage::Store& store, core::UtcTime now) {
    auto rows = bet_refund_rows(store);
    if (!rows) return std::unexpected(rows.error());
    for (const BetRefundRow& r : *rows) {
        if (r.unmatched == r.refunded) continue;
        if (auto ok = storage::insert_token_entry(store, now, r.unmatched - r.refunded, "bet_refund", r.ref_id); !ok)
            return std::unexpected(ok.error().text());
    }
    return {};
}

std::expected<nlohmann::ordered_json, std::string> bet_state_json(storage::Store& store, core::UtcTime now,
                                                                  bool english) {
    if (auto ok = refund_orphaned_bets(store, now); !ok)
        std::fprintf(stderr, "ставки не сверены: %s\n", ok.error().c_str());
    const uint32_t daily_goal = stats::read_daily_goal(store);
    const core::Date today = day_of(now);
    auto bet = storage::get_day_bet(store, core::format_date(today));
    if (!bet) return std::unexpected(bet.error().text());
    auto balance = storage::token_balance(store);
    if (!balance) return std::unexpected(balance.error().text());
    auto [from, to] = day_bounds(today);
    auto counts = storage::day_activity_counts(store, from, to, daily_goal);
    if (!counts) return std::unexpected(counts.error().text());
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["staked"] = *bet ? (*bet)->staked : int64_t{0};
    out["goal"] = *bet ? (*bet)->goal : daily_goal;
    out["done"] = counts->completed_focus;
    out["payout"] = *bet && (*bet)->payout ? nlohmann::ordered_json(*(*bet)->payout) : nlohmann::ordered_json(nullptr);
    out["settled"] = *bet && (*bet)->settled;
    out["can_place"] = false;
    out["hint"] = message_in(english, kNoNewBetsText);
    out["max_stake"] = int64_t{0};
    out["balance"] = *balance;
    return out;
}

}  // namespace orvane::app::bet

namespace orvane::app::cmd {

void register_bet_commands(Dispatcher& d) {
    d.register_body("bet_place", [](App& app, const Args&) -> BodyResult {
        game::sync_before_spending(app);
        StateGuard state = lock_state(*app.state());
        return std::unexpected(message_in(state->english, bet::kNoNewBetsText));
    });
}

}  // namespace orvane::app::cmd
