#include "app/notices/summary.hpp"

#include <array>

#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/counted.hpp"
#include "app/i18n/messages.hpp"
#include "core/i18n.hpp"
#include "core/months.hpp"
#include "core/rules.hpp"
#include "storage/activity_repo.hpp"
#include "storage/stats_repo.hpp"
#include "storage/violations_repo.hpp"

namespace orvane::app::summary {

namespace {

constexpr uint32_t kUsageLimit = 200;

constexpr std::array<std::string_view, 7> kWeekdaysRu = {"понедельник", "вторник", "среда",      "четверг",
                                                         "пятница",     "суббота", "воскресенье"};
constexpr std::array<std::string_view, 7> kWeekdaysEn = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
std::string month_name(bool english, core::Date d) {
    return std::string(core::month_after_day(english ? core::Language::English : core::Language::Russian, d.month));
}

std::string blocks_phrase(bool english, uint64_t n) { return count_phrase(english, n, "отрезок", "отрезка", "отрезков"); }

Notice summary_notice(bool english, std::string kind, std::string title, std::string body, std::string link,
                      std::string hint) {
    Notice n;
    n.kind = std::move(kind);
    n.title = std::move(title);
    n.body = std::move(body);
    n.link = std::move(link);
    n.tone = "info";
    NoticeAction open;
    open.label = message_in(english, "К статистике");
    open.args = nullptr;
    open.view = "results";
    open.hint = NoticeHint{"stats", std::move(hint)};
    n.actions.push_back(std::move(open));
    n.record_once = true;
    n.to_bell = true;
    n.toast = true;
    n.urgent = false;
    n.bell_only = false;
    return n;
}

// The worst target of the week and how much of it there was; "без нарушений" without one.
std::string violator_text(bool english, storage::Store& store, core::UtcTime from, core::UtcTime to) {
    auto top = storage::top_violation_targets(store, from, to, 1);
    if (!top || top->empty()) return message_in(english, "без нарушений");
    const storage::ViolationTarget& t = top->front();
    std::string name;
    int64_t usage = 0;
    if (t.kind == "site") {
        name = t.target;
        if (auto hosts = storage::top_hosts_between(store, from, to, kUsageLimit)) {
            for (const auto& h : *hosts)
                if (h.name == t.target) {
                    usage = h.secs;
                    break;
                }
        }
    } else {
        name = core::exe_stem_lower(t.target);
        if (auto apps = storage::top_apps_between(store, from, to, kUsageLimit)) {
            for (const auto& a : *apps)
                if (core::exe_stem_lower(a.name) == name) {
                    usage = a.secs;
                    break;
                }
        }
    }
    const std::string how_much = usage < 60 ? count_phrase(english, t.hits, "раз", "раза", "раз")
                                            : format_minutes(english, static_cast<uint32_t>(usage / 60));
    return core::fill_placeholders(message_in(english, "главный нарушитель {name} — {how_much}"),
                                   {{"name", name}, {"how_much", how_much}});
}

}  // namespace

std::string count_phrase(bool english, uint64_t n, std::string_view one, std::string_view few, std::string_view many) {
    return format_counted(english, n, one, few, many);
}

std::string week_span(bool english, core::Date monday, core::Date sunday) {
    const std::string first = std::to_string(monday.day);
    const std::string last = std::to_string(sunday.day);
    if (monday.year == sunday.year && monday.month == sunday.month)
        return first + "\u2013" + last + " " + month_name(english, sunday);
    return first + " " + month_name(english, monday) + " \u2013 " + last + " " + month_name(english, sunday);
}

std::optional<Notice> day_summary_notice(bool english, storage::Store& store, core::Date date, bool yesterday) {
    const std::string day = core::format_date(date);
    auto rows = storage::day_stats_between(store, day, day);
    if (!rows || rows->empty() || rows->front().completed_focus == 0) return std::nullopt;
    const storage::DayStats& r = rows->front();

    std::string body = blocks_phrase(english, r.completed_focus);
    body += " · ";
    body += r.violations_count > 0 ? count_phrase(english, r.violations_count, "нарушение", "нарушения", "нарушений")
                                   : message_in(english, "без нарушений");
    body += " · ";
    body += core::fill_placeholders(message_in(english, "качество {score}"),
                                    {{"score", std::to_string(unsigned{r.quality_score})}});
    if (r.xp_earned > 0) body += " · +" + std::to_string(r.xp_earned) + " XP";

    std::string link = yesterday ? "yesterday:" + day
                                 : day + ":" + std::to_string(r.completed_focus) + ":" +
                                       std::to_string(r.violations_count) + ":" +
                                       std::to_string(unsigned{r.quality_score}) + ":" + std::to_string(r.xp_earned);
    return summary_notice(english, "day_summary", message_in(english, yesterday ? "Вчера" : "Итог дня"),
                          std::move(body), std::move(link), "day:" + day);
}

std::optional<Notice> week_summary_notice(bool english, storage::Store& store, core::Date date) {
    const core::Date monday = core::add_days(date, -static_cast<int64_t>(core::iso_weekday(date)) - 7);
    const core::Date sunday = core::add_days(monday, 6);
    auto rows = storage::day_stats_between(store, core::format_date(monday), core::format_date(sunday));
    if (!rows || rows->empty()) return std::nullopt;
    uint64_t blocks = 0;
    const storage::DayStats* best = nullptr;
    for (const auto& r : *rows) {
        blocks += r.completed_focus;
        // Rows come by date: on a tie the later day wins.
        if (!best || r.completed_focus >= best->completed_focus) best = &r;
    }
    if (blocks == 0) return std::nullopt;
    std::string best_name = "—";
    if (auto d = core::parse_date(best->date))
        best_name = std::string((english ? kWeekdaysEn : kWeekdaysRu)[core::iso_weekday(*d)]);

    const std::string violator = violator_text(english, store, day_start(monday), day_start(core::add_days(monday, 7)));
    const std::string title =
        core::fill_placeholders(message_in(english, "Неделя {span}"), {{"span", week_span(english, monday, sunday)}});
    const std::string body = core::fill_placeholders(message_in(english, "{blocks} · лучший день — {best} · {violator}"),
                                                     {{"blocks", blocks_phrase(english, blocks)},
                                                      {"best", best_name},
                                                      {"violator", violator}});
    const std::string monday_text = core::format_date(monday);
    return summary_notice(english, "week_summary", title, body, monday_text, "week:" + monday_text);
}

}  // namespace orvane::app::summary
