// Achievement families: 28 ladders, each counting one thing and unlocking an achievement
// ("<family>_<threshold>") at every step, with their texts in both languages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n.hpp"

namespace orvane::core {

// What the day recount has counted; one field per family (focus in seconds).
struct AchievementCounters {
    uint32_t clean = 0;
    uint32_t streak = 0;
    uint32_t chain = 0;
    uint32_t diary = 0;
    uint32_t variants = 0;
    uint32_t task = 0;
    uint32_t tasks = 0;
    uint32_t pomodoro = 0;
    uint64_t focus_secs = 0;
    uint32_t day = 0;
    uint32_t perfect = 0;
    uint32_t regime = 0;
    uint32_t rest = 0;
    uint32_t early = 0;
    uint32_t late = 0;
    uint32_t weekend = 0;
    uint32_t frugal = 0;
    uint32_t tokens = 0;
    uint32_t spent = 0;
    uint32_t bets = 0;
    uint32_t quests = 0;
    uint32_t level = 0;
    uint32_t habit = 0;
    uint32_t habits_all = 0;
    uint32_t thoughts = 0;
    uint32_t detox = 0;
    uint32_t calm = 0;
    uint32_t breath_days = 0;
};

struct AchievementFamily {
    std::string_view code;
    std::string_view icon;
    std::string_view title;  // Russian
    std::span<const uint32_t> thresholds;  // ascending
    // Russian counted phrase after n: one / few / many, and the two forms after «из».
    std::string_view one, few, many;
    std::string_view after_one, after_other;
    bool number_last = false;  // "уровень 10": the number follows the phrase
    uint32_t (*counter)(const AchievementCounters&) = nullptr;
};

struct AchievementFamilyEn {
    std::string_view code;
    std::string_view title;
    std::string_view one;    // with "{n}", for n = 1
    std::string_view other;  // with "{n}"
};

struct AchievementDef {
    std::string code;
    std::string title;  // the count text of the threshold
    std::string_view family;
    std::string_view family_title;
    std::string_view icon;
    uint32_t threshold = 0;
    uint8_t step = 0;  // from 1
    uint8_t steps = 0;
    bool operator==(const AchievementDef&) const = default;
};

std::span<const AchievementFamily> achievement_families();
std::span<const AchievementFamilyEn> achievement_families_en();
const AchievementFamily* find_achievement_family(std::string_view code);

// All 297 definitions, family by family and threshold by threshold; built once.
const std::vector<AchievementDef>& achievement_definitions();
std::optional<AchievementDef> find_achievement(std::string_view code);
// Every code the counters reach, in definition order (already unlocked ones included).
std::vector<std::string> earned_achievements(const AchievementCounters& counters);

std::string family_count_text(const AchievementFamily& family, Language lang, uint32_t n);
// The counted target phrase: Russian in the form after «из», English as the count text.
std::string achievement_title(const AchievementDef& achievement, Language lang);
AchievementDef achievement_texts(const AchievementDef& achievement, Language lang);

}  // namespace orvane::core
