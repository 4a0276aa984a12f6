#include "app/notices/game_notices.hpp"

#include <algorithm>

#include "app/i18n/counted.hpp"
#include "app/notices/texts.hpp"
#include "core/gamification/achievements.hpp"
#include "core/gamification/shop.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"

namespace orvane::app::notices {
namespace {

core::Language lang_of(bool english) { return english ? core::Language::English : core::Language::Russian; }

std::string tokens(bool english, int64_t amount) {
    return format_counted(english, static_cast<uint64_t>(std::max<int64_t>(amount, 0)), "жетон", "жетона", "жетонов");
}

std::string days_text(bool english, uint32_t n) { return format_counted(english, n, "день", "дня", "дней"); }

Notice good(std::string_view kind, std::string_view title, std::string body) {
    Notice n = new_notice_with_body(kind, title, std::move(body));
    n.tone = "good";
    return n;
}

std::string json_text(const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool json_flag(const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool streak_milestone(uint32_t days) {
    constexpr uint32_t kMarks[] = {7, 14, 21, 30, 50, 100, 150, 200, 250, 300, 365};
    if (std::find(std::begin(kMarks), std::end(kMarks), days) != std::end(kMarks)) return true;
    return days > 365 && days % 100 == 0;
}

bool day_news_empty(const DayNews& n) {
    return n.levels.empty() && n.achievements.empty() && n.guests.empty() && !n.bet && !n.goal && n.quests.empty() &&
           !n.streak && n.near.empty() && !n.wish;
}

void level_notice(bool en, const std::vector<uint32_t>& levels, std::vector<Notice>& out) {
    for (uint32_t level : levels) {
        const std::string l = std::to_string(level), bonus = tokens(en, 1);
        Notice n = good("level", lit(en, "Новый уровень"),
                        core::fill_placeholders(lit(en, "{level} уровень · +{bonus}"), {{"level", l}, {"bonus", bonus}}));
        n.link = l;
        out.push_back(std::move(n));
    }
}

void achievement_notice(bool en, const std::vector<core::AchievementDef>& achievements, std::vector<Notice>& out) {
    for (const auto& a : achievements) {
        const core::AchievementDef t = core::achievement_texts(a, lang_of(en));
        const std::string title(t.family_title);
        Notice n = good("achievement", lit(en, "Достижение открыто"),
                        core::fill_placeholders(lit(en, "«{title}» — {hint}"), {{"title", title}, {"hint", t.title}}));
        n.link = t.code;
        n.subject = title;
        out.push_back(std::move(n));
    }
}

void guest_notice(bool en, const std::vector<nlohmann::ordered_json>& guests, std::vector<Notice>& out) {
    for (const auto& g : guests) {
        std::string name = json_text(g, "title");
        if (!en) name = core::unicode_lower(name);
        const std::string look = json_text(g, "variant_title");
        std::string body;
        if (json_flag(g, "first_species"))
            body = lit(en, "впервые в дневнике");
        else if (json_flag(g, "first_variant"))
            body = core::fill_placeholders(lit(en, "{look} — впервые"), {{"look", look}});
        else
            body = core::fill_placeholders(lit(en, "{look}, снова у костра"), {{"look", look}});
        Notice n = good("guest", core::fill_placeholders(lit(en, "У костра гость — {guest}"), {{"guest", name}}),
                        std::move(body));
        n.link = json_text(g, "code");
        out.push_back(std::move(n));
    }
}

void bet_notice(bool en, const std::optional<stats::BetNews>& bet, std::vector<Notice>& out) {
    if (!bet) return;
    if (bet->won) {
        out.push_back(good("bet", lit(en, "Ставка сыграла"), format_reward_amount(en, "token", bet->payout)));
        return;
    }
    const bool one = plural_category(en, bet->goal) == core::PluralForm::one;
    const std::string done = std::to_string(bet->done), goal = std::to_string(bet->goal);
    Notice n = new_notice_with_body(
        "bet", lit(en, "Ставка не сыграла"),
        core::fill_placeholders(lit(en, one ? "{done} из {goal} отрезка" : "{done} из {goal} отрезков"),
                                {{"done", done}, {"goal", goal}}));
    n.tone = "warn";
    out.push_back(std::move(n));
}

void goal_notice(bool en, const std::optional<stats::GoalNews>& goal, std::vector<Notice>& out) {
    if (!goal) return;
    const std::string done = std::to_string(goal->done), of = std::to_string(goal->goal), xp = std::to_string(goal->xp);
    out.push_back(good("goal", lit(en, "Норма взята"),
                       core::fill_placeholders(lit(en, "{done} из {goal} · +{xp} XP"),
                                               {{"done", done}, {"goal", of}, {"xp", xp}})));
}

void quest_notice(bool en, const std::vector<stats::QuestNews>& quests, std::vector<Notice>& out) {
    for (const auto& q : quests) {
        const std::string& title = en && !q.title_en.empty() ? q.title_en : q.title;
        out.push_back(good("quest", lit(en, "Квест выполнен"),
                           core::fill_placeholders(lit(en, "«{title}» — {reward}"),
                                                   {{"title", title}, {"reward", format_reward_amount(en, q.reward_kind, q.reward_amount)}})));
    }
}

void streak_notice(bool en, const std::optional<stats::StreakNews>& streak, std::vector<Notice>& out) {
    if (!streak) return;
    const std::string days = days_text(en, streak->days), xp = std::to_string(streak->xp);
    Notice n = streak_milestone(streak->days)
                   ? good("streak", core::fill_placeholders(lit(en, "Серия {days}!"), {{"days", days}}),
                          core::fill_placeholders(lit(en, "День засчитан · +{xp} XP"), {{"xp", xp}}))
                   : good("streak", lit(en, "День засчитан"),
                          core::fill_placeholders(lit(en, "Серия {days} · +{xp} XP"), {{"days", days}, {"xp", xp}}));
    n.link = std::to_string(streak->days);
    out.push_back(std::move(n));
}

void near_notice(bool en, const std::vector<stats::NearAchievement>& near, std::vector<Notice>& out) {
    for (const auto& item : near) {
        std::string name, goal_text;
        if (auto def = core::find_achievement(item.achievement.code)) {
            const core::AchievementDef t = core::achievement_texts(*def, lang_of(en));
            name = t.family_title;
            goal_text = t.title;
        } else {
            name = item.achievement.title;
            goal_text = item.achievement.family_title;
        }
        const std::string next_digits = std::to_string(item.next);
        const std::string next = goal_text.starts_with(next_digits) ? goal_text : next_digits;
        Notice n = new_notice_with_body("near", lit(en, "Достижение в шаге"),
                                        core::fill_placeholders(lit(en, "«{title}»: {fact} из {next}"),
                                                                {{"title", name}, {"fact", std::to_string(item.fact)}, {"next", next}}));
        n.link = item.achievement.code;
        n.record_once = true;
        n.toast = false;
        n.bell_only = true;
        out.push_back(std::move(n));
    }
}

void wish_notice(bool en, const std::optional<stats::AffordableWish>& wish, std::vector<Notice>& out) {
    if (!wish) return;
    std::string title = wish->title;
    if (auto g = core::find_shop_good(wish->code)) title = core::localize_shop_good(*g, lang_of(en)).title;
    const std::string price = tokens(en, wish->price);
    Notice n = good("wish", core::fill_placeholders(lit(en, "Накопили на «{title}»"), {{"title", title}}),
                    core::fill_placeholders(lit(en, "{tokens} — можно купить"), {{"tokens", price}}));
    n.actions.push_back(NoticeAction{std::string(lit(en, "В лавку")), std::nullopt, Json(nullptr), "results",
                                     NoticeHint{"results", "shop"}, true});
    n.link = wish->code;
    n.record_once = true;
    out.push_back(std::move(n));
}

}  // namespace orvane::app::notices
