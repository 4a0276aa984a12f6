// DayNews: what recounts of days brought, waiting in AppState for the watcher's next pass, and
// its JSON form as the `game:news` event carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/gamification/achievements.hpp"
#include "core/i18n.hpp"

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
// The achievement record of the game's answers and news, texts in `lang`.
nlohmann::ordered_json achievement_json(const core::AchievementDef& def, core::Language lang);
nlohmann::ordered_json day_news_json(const DayNews& news, core::Language lang);
// Arrays appended, newest last; bet, goal, streak and wish replaced when the newcomer has one.
void merge_day_news(DayNews& pending, DayNews&& added);

}  // namespace orvane::app::stats
