// Daily quests: which of the eight kinds a day is offered (from the last two weeks' habits), their
// titles, targets and rewards, and how far a quest has got from the day's facts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamification/records.hpp"

namespace orvane::core {

struct OldestOpenTask {
    int64_t id = 0;
    uint32_t age_days = 0;
};

// The 14 days before today (the oldest open task over all open tasks).
struct QuestPickFacts {
    double morning_average = 0;  // completed blocks started before 14:00, per day
    double daily_average = 0;    // completed blocks per day
    std::optional<std::string> top_target;  // program path or site host with the most violations
    std::optional<OldestOpenTask> oldest_open_task;
    uint32_t parked_thoughts = 0;
    uint32_t completed_practices = 0;
};

// The quest's own day.
struct QuestProgressFacts {
    uint32_t completed = 0;
    uint32_t completed_before_14 = 0;
    bool violations = false;
    uint32_t target_visits = 0;  // violations on the quest's own target (avoid_top)
    uint32_t skipped_breaks = 0;
    uint32_t parked_in_focus = 0;
    uint32_t break_practices = 0;
    std::vector<int64_t> closed_tasks;
};

struct QuestProgress {
    uint32_t progress = 0;
    bool done = false;
    bool operator==(const QuestProgress&) const = default;
};

// The offered kinds in list order, without the excluded codes, at most `count` of them.
std::vector<NewQuest> quest_texts(const QuestPickFacts& facts, uint32_t goal, size_t count,
                                  std::span<const std::string> excluded);

QuestProgress quest_progress(std::string_view code, uint32_t target_value, std::optional<std::string_view> target_text,
                             const QuestProgressFacts& facts);

// An optional sign and decimal digits only; nothing else, and no overflow.
std::optional<int64_t> parse_quest_task_id(std::string_view text);

// How a violation target is shown in a quest title: a path's program name, else the site host.
std::string quest_target_display_name(std::string_view target);

}  // namespace orvane::core
