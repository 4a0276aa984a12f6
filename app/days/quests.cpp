// Daily quests: what they are chosen from, what their progress is measured by, their stored
// progress and completion, and their once-only reward.
#include <algorithm>
#include <limits>

#include "app/days/counting.hpp"
#include "app/ground/day.hpp"
#include "storage/counters_repo.hpp"

namespace orvane::app::stats {

namespace {

uint32_t saturate_u32(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}
uint32_t saturate_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

constexpr int kPickDays = 14;

}  // namespace

Out<core::QuestPickFacts> quest_pick_context(storage::Store& store, core::UtcTime now) {
    const core::Date today = day_of(now);
    const core::UtcTime from = day_start(core::add_days(today, -kPickDays));
    const core::UtcTime to = day_start(today);
    auto c = storage::quest_pick_counts(store, from, to, now, day_zone_modifier());
    if (!c) return std::unexpected(c.error().text());
    core::QuestPickFacts f;
    f.morning_average = static_cast<double>(c->morning_focus) / 14.0;
    f.daily_average = static_cast<double>(c->completed_focus) / 14.0;
    f.top_target = c->top_violation_target;
    if (c->oldest_open_task)
        f.oldest_open_task = core::OldestOpenTask{c->oldest_open_task->first, saturate_u32(c->oldest_open_task->second)};
    f.parked_thoughts = saturate_u32(c->parked_thoughts);
    f.completed_practices = saturate_u32(c->breathing_sessions);
    return f;
}

Out<core::QuestProgressFacts> quest_progress_facts(storage::Store& store, core::Date date) {
    auto [from, to] = day_bounds(date);
    auto raw = storage::quest_day_facts(store, from, to, day_zone_modifier());
    if (!raw) return std::unexpected(raw.error().text());
    core::QuestProgressFacts f;
    f.closed_tasks = std::move(raw->completed_task_ids);
    f.completed = saturate_u32(raw->completed_focus);
    f.completed_before_14 = saturate_u32(raw->morning_focus);
    f.violations = raw->violations > 0;
    f.skipped_breaks = saturate_u32(raw->skipped_breaks);
    f.parked_in_focus = saturate_u32(raw->parked_in_focus);
    f.break_practices = saturate_u32(raw->breathed_breaks);
    return f;
}

Out<core::QuestProgress> evaluate_quest(storage::Store& store, core::Date date, const core::QuestProgressFacts& facts,
                                        const storage::Quest& quest) {
    core::QuestProgressFacts own = facts;
    if (quest.code == "avoid_top" && quest.target_text) {
        auto [from, to] = day_bounds(date);
        auto n = storage::target_violations_between(store, *quest.target_text, from, to);
        if (!n) return std::unexpected(n.error().text());
        own.target_visits = saturate_u32(*n);
    }
    std::optional<std::string_view> target;
    if (quest.target_text) target = *quest.target_text;
    return core::quest_progress(quest.code, saturate_u32(quest.target_value), target, own);
}

Out<void> update_quest_progress(storage::Store& store, core::Date date, core::UtcTime now) {
    auto quests = storage::list_quests_for_date(store, core::format_date(date));
    if (!quests) return std::unexpected(quests.error().text());
    if (quests->empty()) return {};
    auto facts = quest_progress_facts(store, date);
    if (!facts) return std::unexpected(facts.error());
    for (const storage::Quest& q : *quests) {
        auto p = evaluate_quest(store, date, *facts, q);
        if (!p) return std::unexpected(p.error());
        if (static_cast<int64_t>(p->progress) != q.progress)
            if (auto st = storage::set_quest_progress(store, q.id, p->progress); !st)
                return std::unexpected(st.error().text());
        if (!p->done || q.completed) continue;
        auto sp = storage::Savepoint::begin(store, "stats_atomic");
        if (!sp) return std::unexpected(sp.error().text());
        auto changed = storage::complete_quest(store, q.id, now);
        if (!changed) return std::unexpected(changed.error().text());
        if (*changed)
            if (auto paid = grant_quest_reward(store, q, now); !paid) return std::unexpected(paid.error());
        if (auto st = sp->release(); !st) return std::unexpected(st.error().text());
    }
    return {};
}

Out<std::vector<bool>> quest_progress_values(storage::Store& store, core::Date date,
                                             std::span<const storage::Quest> quests) {
    auto facts = quest_progress_facts(store, date);
    if (!facts) return std::unexpected(facts.error());
    std::vector<bool> done;
    for (const storage::Quest& q : quests) {
        auto p = evaluate_quest(store, date, *facts, q);
        if (!p) return std::unexpected(p.error());
        done.push_back(p->done);
    }
    return done;
}

Out<bool> grant_quest_reward(storage::Store& store, const storage::Quest& quest, core::UtcTime at) {
    auto date = core::parse_date(quest.date);
    if (!date) return std::unexpected(std::string("неверная дата"));
    const core::UtcTime last_second = core::add_secs(day_bounds(*date).second, -1);
    const core::UtcTime when = std::min(at, last_second);
    const std::string reason = "quest:" + quest.code;
    const int64_t ref = date_ref_id(*date);
    auto wrote = quest.reward_kind == "token" ? storage::insert_token_entry_once(store, when, 1, reason, ref)
                                              : storage::insert_xp_event_once(store, when, quest.reward_amount, reason, ref);
    if (!wrote) return std::unexpected(wrote.error().text());
    return *wrote;
}

}  // namespace orvane::app::stats
