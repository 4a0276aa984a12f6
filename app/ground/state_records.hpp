// The records AppState holds by value, here so that the state needs no folder above the ground:
// the phone's live detox, the update a check found, what recounts of days brought (DayNews, taken
// by the watcher's next pass), and the guests, the one picked for a completed focus and waiting
// for the break and the one at the fire. In memory only; their readers and writers live with
// their subsystems (phone/, update/, days/, guests/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/gamification/achievements.hpp"
#include "core/time.hpp"

namespace orvane::app {

// The phone's running detox as this device keeps it under `detox_state`.
struct Live {
    core::UtcTime started_at;
    core::UtcTime ends_at;
    bool quiet = false;
    std::vector<std::string> allowed;
    bool operator==(const Live&) const = default;
};

// A newer release that a check found (payload of "update:found").
struct FoundUpdate {
    std::string version;
    std::optional<std::string> notes;     // trimmed; none when empty
    std::optional<std::string> pub_date;  // the manifest's text
};

}  // namespace orvane::app

namespace orvane::app::stats {

struct AffordableWish {
    std::string code;
    std::string title;
    int64_t price = 0;
    bool operator==(const AffordableWish&) const = default;
};
struct NearAchievement {
    core::AchievementDef achievement;  // the one the next step opens
    uint32_t fact = 0;
    uint32_t next = 0;
};
struct BetNews {
    bool won = false;
    int64_t payout = 0;
    uint32_t done = 0;
    uint32_t goal = 0;
};
struct GoalNews {
    uint32_t done = 0;
    uint32_t goal = 0;
    int64_t xp = 0;
};
struct StreakNews {
    uint32_t days = 0;
    int64_t xp = 0;
};
struct QuestNews {
    std::string title;
    std::string title_en;
    std::string reward_kind;
    int64_t reward_amount = 0;
};
// What one recount brought; `guests` items are filled by the guest visit as JSON objects.
struct DayNews {
    std::vector<uint32_t> levels;
    std::vector<core::AchievementDef> achievements;
    std::vector<nlohmann::ordered_json> guests;
    std::optional<BetNews> bet;
    std::optional<GoalNews> goal;
    std::vector<QuestNews> quests;
    std::optional<StreakNews> streak;
    std::vector<NearAchievement> near;
    std::optional<AffordableWish> wish;
};

}  // namespace orvane::app::stats

namespace orvane::app::fire {

struct PendingGuest {
    std::string code;
    std::string variant;
    int64_t segment_id = 0;
};

struct FireGuest {
    std::string code;
    std::string title;
    std::string variant;
    std::string variant_title;
    bool first_species = false;
    bool first_variant = false;
    std::string fact;
    uint64_t fact_seed = 0;  // |segment id|: which fact, in whichever language is asked later
};

}  // namespace orvane::app::fire
