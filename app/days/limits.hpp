// The game's limits for one day (what the bought unlocks and the day's consumables allow), the
// readers of the dated and pending flags, the long chain hold of a long-hold day, and whether a
// chain mend would still count today. Nothing is cached: every caller reads afresh under the
// AppState lock, so a purchase takes effect at the next read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/json.hpp"
#include "core/date.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app {
struct AppState;
}

namespace orvane::app::game {

template <class T>
using Out = std::expected<T, std::string>;

struct GameLimits {
    uint32_t max_pack = 3;        // 4 with big_pack
    uint64_t quests_per_day = 3;  // 4 with fourth_quest
    uint32_t freeze_cap = 2;      // 3 with third_freeze
    uint8_t max_rank = 4;         // 5 with fifth_rank
    uint32_t mends_per_day = 1;   // 2 with two_mends
    uint32_t max_per_break = 3;   // 5 on a big_break day
    bool double_goal = false;
    bool xp_boost = false;
    bool token_double = false;
    bool operator==(const GameLimits&) const = default;
};
Json game_limits_json(const GameLimits& limits);

// The limits of `date`; a failed settings load or unlock count gives its storage text.
Out<GameLimits> read_game_limits(storage::Store& store, core::Date date);

// Byte-for-byte flag readers; a storage error reads as off.
bool setting_is_date(storage::Store& store, std::string_view key, core::Date date);
bool setting_is_one(storage::Store& store, std::string_view key);
bool is_boost_pending(storage::Store& store);

// A purchase row "shop:<code>", or for a phase also "shop:<code>:<phase>". Untranslated error.
Out<bool> is_good_owned(storage::Store& store, std::string_view code, std::optional<std::string_view> phase);
// Goods no longer sold, whether or not the catalogue still lists them.
bool is_retired_good(std::string_view code);

inline constexpr int64_t kShortHoldSecs = 300;
inline constexpr int64_t kLongHoldSecs = 900;

// The long-hold rule on the Machine already installed: 900 s from the purchase (or the start)
// of a long-hold day to the first call after that day ends.
void refresh_long_hold(AppState& state, core::UtcTime now);
// The hold of a freshly installed Machine: 300 s and no long-hold day, then the long hold when
// today is a long-hold day.
void install_day_hold(AppState& state, core::UtcTime now);

// Mends bought today (reason "chain_mend") are below the day's allowance; false on any error.
bool can_mend_chain_today(storage::Store& store, core::UtcTime now);

}  // namespace orvane::app::game
