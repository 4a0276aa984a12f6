// The notices of what the game just gave (a recount's DayNews): one builder per part, each
// appending its notices in list order; an empty part appends nothing.
#pragma once

#include <vector>

#include "app/days/day_news.hpp"
#include "app/events/event_payloads.hpp"

namespace orvane::app::notices {

using stats::DayNews;

void level_notice(bool english, const std::vector<uint32_t>& levels, std::vector<Notice>& out);
void achievement_notice(bool english, const std::vector<core::AchievementDef>& achievements, std::vector<Notice>& out);
void guest_notice(bool english, const std::vector<nlohmann::ordered_json>& guests, std::vector<Notice>& out);
void bet_notice(bool english, const std::optional<stats::BetNews>& bet, std::vector<Notice>& out);
void goal_notice(bool english, const std::optional<stats::GoalNews>& goal, std::vector<Notice>& out);
void quest_notice(bool english, const std::vector<stats::QuestNews>& quests, std::vector<Notice>& out);
void streak_notice(bool english, const std::optional<stats::StreakNews>& streak, std::vector<Notice>& out);
void near_notice(bool english, const std::vector<stats::NearAchievement>& near, std::vector<Notice>& out);
void wish_notice(bool english, const std::optional<stats::AffordableWish>& wish, std::vector<Notice>& out);

// Whether a streak length is a milestone: 7, 14, 21, 30, 50, 100, 150, …, 365, then every 100th.
bool streak_milestone(uint32_t days);

// "День засчитан": whether DayNews holds nothing at all.
bool day_news_empty(const DayNews& news);

}  // namespace orvane::app::notices
