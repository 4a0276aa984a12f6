#include "core/gamification/quests.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/i18n.hpp"
#include "core/rules.hpp"

namespace orvane::core {

namespace {

NewQuest quest(std::string_view code, std::string title, std::string title_en, uint32_t target,
               QuestReward reward, std::optional<std::string> target_text = std::nullopt) {
    return {std::string(code), std::move(title), std::move(title_en), std::move(target_text), target, reward};
}

std::string ru_count(uint32_t n, std::string_view one, std::string_view few, std::string_view many) {
    return fmt::format("{} {}", n, plural_pick(Language::Russian, n, one, few, many));
}

std::string en_blocks(uint32_t n) { return fmt::format("{} {}", n, n == 1 ? "focus block" : "focus blocks"); }

bool offers_morning_focus(const QuestPickFacts& f) {
    return f.daily_average >= 1 && f.morning_average < 2 && f.daily_average > 2 * f.morning_average;
}

QuestProgress reach(uint32_t progress, uint32_t target) { return {progress, progress >= target}; }

}  // namespace

std::string quest_target_display_name(std::string_view target) {
    bool path = target.find_first_of("/\\") != std::string_view::npos;
    return target_display_name(ActivityTarget{path ? TargetKind::app : TargetKind::site, std::string(target)});
}

std::vector<NewQuest> quest_texts(const QuestPickFacts& facts, uint32_t goal, size_t count,
                                  std::span<const std::string> excluded) {
    const uint32_t g = std::max(goal, 1u);
    std::vector<NewQuest> offered;

    if (offers_morning_focus(facts)) {
        uint32_t m = std::min(g, 4u);
        offered.push_back(quest("morning_focus", fmt::format("{} {} до 14:00", m, m == 1 ? "отрезок" : "отрезка"),
                                en_blocks(m) + " by 14:00", m, QuestReward::token()));
    }
    if (facts.top_target) {
        std::string shown = quest_target_display_name(*facts.top_target);
        offered.push_back(quest("avoid_top", "Ни одного захода: " + shown, "Not a single visit: " + shown, g,
                                QuestReward::token(), *facts.top_target));
    }
    if (facts.oldest_open_task && facts.oldest_open_task->age_days >= 7) {
        uint32_t n = facts.oldest_open_task->age_days;
        offered.push_back(quest("close_stale", "Закрыть задачу, висящую " + ru_count(n, "день", "дня", "дней"),
                                fmt::format("Close the task that has waited {} days", n), 1,
                                QuestReward::experience(30), std::to_string(facts.oldest_open_task->id)));
    }
    if (facts.parked_thoughts < 3) {
        offered.push_back(quest("park_thoughts", "3 мысли в парковку в фокусе за день",
                                "3 thoughts parked during focus over the day", 3, QuestReward::token()));
    }
    if (facts.completed_practices > 0) {
        offered.push_back(quest("breathe_breaks", "Подышать в 2 перерывах", "Breathe during 2 breaks", 2,
                                QuestReward::experience(15)));
    }
    offered.push_back(quest("clean_day", "Дневная цель без единого нарушения", "Daily goal without a single violation",
                            g, QuestReward::experience(50)));
    offered.push_back(quest("hit_goal", "Выполнить дневную цель: " + ru_count(g, "отрезок", "отрезка", "отрезков"),
                            "Hit the daily goal: " + en_blocks(g), g, QuestReward::token()));
    offered.push_back(quest("no_skips", "Дневная цель, не пропустив ни одного перерыва",
                            "Daily goal without skipping a single break", g, QuestReward::experience(20)));

    std::vector<NewQuest> out;
    for (auto& q : offered) {
        if (out.size() >= count) break;
        if (std::find(excluded.begin(), excluded.end(), q.code) != excluded.end()) continue;
        out.push_back(std::move(q));
    }
    return out;
}

std::optional<int64_t> parse_quest_task_id(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse with the sign so that the most negative id still fits.
    std::string signed_digits(negative ? "-" : "");
    signed_digits += digits;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
    return value;
}

QuestProgress quest_progress(std::string_view code, uint32_t target_value, std::optional<std::string_view> target_text,
                             const QuestProgressFacts& facts) {
    const uint32_t at_least_one = std::max(target_value, 1u);
    if (code == "hit_goal") return reach(facts.completed, target_value);
    if (code == "no_skips") return facts.skipped_breaks == 0 ? reach(facts.completed, at_least_one) : QuestProgress{};
    if (code == "avoid_top") return facts.target_visits == 0 ? reach(facts.completed, at_least_one) : QuestProgress{};
    if (code == "clean_day") return !facts.violations ? reach(facts.completed, at_least_one) : QuestProgress{};
    if (code == "close_stale") {
        if (!target_text) return {};
        auto id = parse_quest_task_id(*target_text);
        bool closed = id && std::find(facts.closed_tasks.begin(), facts.closed_tasks.end(), *id) !=
                                facts.closed_tasks.end();
        return closed ? QuestProgress{1, true} : QuestProgress{};
    }
    if (code == "morning_focus") return reach(facts.completed_before_14, target_value);
    if (code == "park_thoughts") return reach(facts.parked_in_focus, target_value);
    if (code == "breathe_breaks") return reach(facts.break_practices, target_value);
    return {};
}

}  // namespace orvane::core
