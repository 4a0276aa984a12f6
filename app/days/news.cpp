// DayNews: its JSON form, merging into the pending record, and the near-achievement rule.
#include <algorithm>

#include "app/days/counting.hpp"

namespace orvane::app::stats {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

Json achievement_json(const core::AchievementDef& def, core::Language lang) {
    const core::AchievementDef t = core::achievement_texts(def, lang);
    return Json{{"code", t.code},         {"family", std::string(t.family)}, {"title", std::string(t.family_title)},
                {"hint", t.title},        {"icon", std::string(t.icon)},     {"tier", t.step},
                {"of", t.steps},          {"threshold", t.threshold}};
}

Json day_news_json(const DayNews& news, core::Language lang) {
    Json out = Json::object();
    out["levels"] = Json::array();
    for (uint32_t l : news.levels) out["levels"].push_back(l);
    out["achievements"] = Json::array();
    for (const auto& a : news.achievements) out["achievements"].push_back(achievement_json(a, lang));
    out["guests"] = Json::array();
    for (const auto& g : news.guests) out["guests"].push_back(g);
    out["bet"] = news.bet ? Json{{"won", news.bet->won},
                                 {"payout", news.bet->payout},
                                 {"done", news.bet->done},
                                 {"goal", news.bet->goal}}
                          : Json(nullptr);
    out["goal"] = news.goal ? Json{{"done", news.goal->done}, {"goal", news.goal->goal}, {"xp", news.goal->xp}}
                            : Json(nullptr);
    out["quests"] = Json::array();
    for (const auto& q : news.quests)
        out["quests"].push_back(Json{{"title", q.title},
                                     {"title_en", q.title_en},
                                     {"reward_kind", q.reward_kind},
                                     {"reward_amount", q.reward_amount}});
    out["streak"] = news.streak ? Json{{"days", news.streak->days}, {"xp", news.streak->xp}} : Json(nullptr);
    out["near"] = Json::array();
    for (const auto& n : news.near) {
        const core::AchievementDef t = core::achievement_texts(n.achievement, lang);
        out["near"].push_back(Json{{"code", t.code},
                                   {"title", std::string(t.family_title)},
                                   {"fact", n.fact},
                                   {"next", n.next},
                                   {"hint", t.title}});
    }
    out["wish"] = news.wish ? Json{{"code", news.wish->code}, {"title", news.wish->title}, {"price", news.wish->price}}
                            : Json(nullptr);
    return out;
}

void merge_day_news(DayNews& pending, DayNews&& added) {
    append(pending.levels, std::move(added.levels));
    append(pending.achievements, std::move(added.achievements));
    append(pending.guests, std::move(added.guests));
    append(pending.quests, std::move(added.quests));
    append(pending.near, std::move(added.near));
    if (added.bet) pending.bet = added.bet;
    if (added.goal) pending.goal = added.goal;
    if (added.streak) pending.streak = added.streak;
    if (added.wish) pending.wish = std::move(added.wish);
}

std::optional<NearAchievement> near_achievement(const core::AchievementFamily& family, uint32_t value) {
    if (value == 0 || family.thresholds.empty()) return std::nullopt;
    auto it = std::find_if(family.thresholds.begin(), family.thresholds.end(), [&](uint32_t t) { return t > value; });
    if (it == family.thresholds.end() || it == family.thresholds.begin()) return std::nullopt;
    if (*it - value != 1) return std::nullopt;
    auto def = core::find_achievement(std::string(family.code) + "_" + std::to_string(*it));
    if (!def) return std::nullopt;
    return NearAchievement{*def, value, *it};
}

}  // namespace orvane::app::stats
