// The whole game picture of `game_state` and the level every purchase is checked against.
#pragma once

#include <cstdint>

#include "app/days/limits.hpp"
#include "core/gamification/shop.hpp"

namespace orvane::app::game {

struct LevelView {
    int64_t xp = 0;      // lifetime, never below 0
    uint32_t level = 1;  // earned from xp, never below the last level paid out
    int64_t gained = 0;
    int64_t needed = 0;
    bool operator==(const LevelView&) const = default;
};
// From xp and the paid level; pure.
LevelView level_view(int64_t total_xp, uint32_t paid_level);
Out<LevelView> read_level(storage::Store& store);

struct SpendNow {
    bool can_spend = false;
    std::optional<core::TokenSpendError> hint;
    uint32_t useful_pack = 0;
    bool operator==(const SpendNow&) const = default;
};
// Whether a token may be spent now and the largest useful pack, from the snapshot's segment.
SpendNow spend_now(std::optional<core::SegmentKind> kind, bool open_ended, int64_t remaining_secs, int64_t balance,
                   uint32_t spent_this_break, const GameLimits& limits);

}  // namespace orvane::app::game
