// What recounts of days brought (DayNews, a record of ground/state_records.hpp, waiting in AppState
// for the watcher's next pass): its JSON form as the `game:news` event carries it, and the merge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ground/state_records.hpp"
#include "core/gamification/achievements.hpp"
#include "core/i18n.hpp"

namespace orvane::app::stats {

// The achievement record of the game's answers and news, texts in `lang`.
nlohmann::ordered_json achievement_json(const core::AchievementDef& def, core::Language lang);
nlohmann::ordered_json day_news_json(const DayNews& news, core::Language lang);
// Arrays appended, newest last; bet, goal, streak and wish replaced when the newcomer has one.
void merge_day_news(DayNews& pending, DayNews&& added);

}  // namespace orvane::app::stats
