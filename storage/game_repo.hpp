// The game layer's tables: the append-only experience (`xp_events`) and token (`token_ledger`)
// ledgers, and the device's own quests, achievements and streak row.
//
// Ledger rows are never changed: a penalty, a spend or a taken-back award is a row of the
// opposite sign, and balances and totals are sums. Once-only awards lean on the schema's partial
// unique indexes and say whether they wrote a row. Windows are half-open [from, to) over `ts`,
// compared as "%Y-%m-%dT%H:%M:%SZ" text; a day reference is year x 10000 + month x 100 + day.
// Nothing here opens a transaction: callers group writes in their own savepoints.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/gamification/records.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

// ---- appends ----

// A plain append; a row that a unique index already holds is an error.
Status insert_xp_event(Store& store, core::UtcTime ts, int64_t amount, std::string_view reason,
                       std::optional<int64_t> ref_id);
Status insert_token_entry(Store& store, core::UtcTime ts, int64_t delta, std::string_view reason,
                          std::optional<int64_t> ref_id);
// Once-only appends: false when a unique index already holds the award and nothing was written.
Result<bool> insert_xp_event_once(Store& store, core::UtcTime ts, int64_t amount, std::string_view reason,
                                  int64_t ref_id);
Result<bool> insert_token_entry_once(Store& store, core::UtcTime ts, int64_t delta, std::string_view reason,
                                     int64_t ref_id);

// Gives (marked) or takes back (not marked) one habit's XP for a day as a new flip row
// "habit:<date>:<n>"; false when the day already stands as asked, or another device's flip won.
Result<bool> toggle_habit_xp(Store& store, int64_t habit_id, std::string_view date, bool marked, int64_t amount,
                             core::UtcTime ts);

// ---- wallet ----

Result<int64_t> token_balance(Store& store);
// The (zero or negative) sum of the window's spending.
Result<int64_t> tokens_spent_between(Store& store, core::UtcTime from, core::UtcTime to);
// `ts` texts of the reason's rows in the window, ascending.
Result<std::vector<std::string>> token_entry_times(Store& store, std::string_view reason, core::UtcTime from,
                                                   core::UtcTime to);
Result<uint32_t> count_token_entries(Store& store, std::string_view reason);
Result<uint32_t> count_token_entries_for_ref(Store& store, std::string_view reason, int64_t ref_id);
Result<uint32_t> count_token_entries_between(Store& store, std::string_view reason, core::UtcTime from,
                                             core::UtcTime to);
// Every distinct purchase reason ("shop:" and what follows) in one pass over the ledger.
Result<std::set<std::string>> shop_purchase_reasons(Store& store);
// The highest level paid out in tokens, 0 when none.
Result<uint32_t> last_rewarded_level(Store& store);

struct TokenOverdraft {
    // "<device id>:<row id>" of the entry that began the final run below zero; none when the
    // ledger ends at zero or above.
    std::optional<std::string> marker;
    int64_t debt = 0;  // minus the final balance
    bool operator==(const TokenOverdraft&) const = default;
};
// Replays the ledger in (ts, device_id, id) order.
Result<TokenOverdraft> replay_wallet_debt(Store& store);

// Recorded days (rows of `day_stats`) since the last local day with spending; `modifier` is the
// day zone's SQLite modifier ("+10800 seconds", day_zone_modifier of stats_repo).
Result<uint32_t> no_spend_streak_days(Store& store, std::string_view modifier);

// ---- experience ----

Result<int64_t> sum_xp_for_reason(Store& store, std::string_view reason, core::UtcTime from, core::UtcTime to);
// Whether the window holds a row of the reason.
Result<bool> count_xp_events(Store& store, std::string_view reason, core::UtcTime from, core::UtcTime to);
// Every amount of the window, in no particular order.
Result<std::vector<int64_t>> xp_amounts_between(Store& store, core::UtcTime from, core::UtcTime to);
// The earliest `ts` of an award of the reason found by its reference, or, for older rows written
// without one, by the window.
Result<std::optional<std::string>> first_xp_award_time(Store& store, std::string_view reason, int64_t ref_id,
                                                       core::UtcTime from, core::UtcTime to);
Result<bool> xp_awarded(Store& store, std::string_view reason, int64_t ref_id, core::UtcTime from, core::UtcTime to);
// Lifetime experience: the sum of the per-day figures of `day_stats`, not of the ledger.
Result<int64_t> total_xp_earned(Store& store);

// ---- quests ----

struct Quest {
    int64_t id = 0;
    std::string date;
    std::string code;
    std::string title;
    std::string title_en;
    int64_t target_value = 0;
    int64_t progress = 0;
    bool completed = false;
    std::string reward_kind;  // "xp" or "token"
    int64_t reward_amount = 0;
    std::optional<std::string> target_text;
    bool operator==(const Quest&) const = default;
};

// The day's quests in insertion order.
Result<std::vector<Quest>> list_quests_for_date(Store& store, std::string_view date);
// Inserts in list order; a code the day already has keeps its stored quest. The first failure
// stops the list (what went in before stays, for the caller's savepoint to undo).
Status insert_quest(Store& store, std::string_view date, std::span<const core::NewQuest> quests);
// Replaces the day's open quests with `quests`; completed ones stay, and so do their codes.
Status delete_open_quests_for_date(Store& store, std::string_view date, std::span<const core::NewQuest> quests);
Status set_quest_progress(Store& store, int64_t id, int64_t progress);
// True only for the call that completed it.
Result<bool> complete_quest(Store& store, int64_t id, core::UtcTime at);

nlohmann::ordered_json quest_json(const Quest& q);

// ---- achievements ----

// Codes in unlock order.
Result<std::vector<std::string>> list_achievement_codes(Store& store);
// True only when the code was new; a known code keeps its first time.
Result<bool> unlock_achievement(Store& store, std::string_view code, core::UtcTime at);

// ---- streak ----

// The single row; none yet reads as zeros and no date. An unreadable date reads as none.
Result<core::StreakState> read_streak_state(Store& store);
Status write_streak_state(Store& store, const core::StreakState& state);

// {"current", "best", "freezes", "last_counted"}, the date as YYYY-MM-DD or null.
nlohmann::ordered_json streak_state_json(const core::StreakState& s);

}  // namespace orvane::storage
