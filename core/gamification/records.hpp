// Game records that the core's rules produce and the game repository stores: the streak row and
// a day quest waiting to be inserted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.hpp"

namespace orvane::core {

// The single streak row ("the fire").
struct StreakState {
    uint32_t current = 0;  // days in the running streak
    uint32_t best = 0;     // longest streak ever reached
    uint32_t freezes = 0;  // freezes in stock
    std::optional<Date> last_counted;
    bool operator==(const StreakState&) const = default;
};

enum class QuestRewardKind : uint8_t { token, xp };

// One token, or an amount of experience.
struct QuestReward {
    QuestRewardKind kind = QuestRewardKind::token;
    int64_t xp = 0;  // used only by an xp reward

    static constexpr QuestReward token() { return {QuestRewardKind::token, 0}; }
    static constexpr QuestReward experience(int64_t amount) { return {QuestRewardKind::xp, amount}; }
    bool operator==(const QuestReward&) const = default;
};

// The stored form of a reward: "token" with 1, or "xp" with its amount.
constexpr std::string_view quest_reward_kind_text(const QuestReward& r) {
    return r.kind == QuestRewardKind::xp ? "xp" : "token";
}
constexpr int64_t quest_reward_amount(const QuestReward& r) {
    return r.kind == QuestRewardKind::xp ? r.xp : 1;
}

// A quest to insert for a day; progress starts at 0 and it starts open.
struct NewQuest {
    std::string code;
    std::string title;     // Russian
    std::string title_en;  // English
    std::optional<std::string> target_text;
    uint32_t target_value = 0;
    QuestReward reward;
    bool operator==(const NewQuest&) const = default;
};

}  // namespace orvane::core
