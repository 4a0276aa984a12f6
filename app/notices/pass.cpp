#include "app/notices/pass.hpp"

#include "app/i18n/counted.hpp"
#include "app/notices/delivery.hpp"
#include "app/notices/game_notices.hpp"
#include "app/notices/reminders.hpp"
#include "app/notices/texts.hpp"
#include "core/i18n.hpp"

namespace orvane::app::notices {

std::vector<Notice> collect_pass_notices(bool en, const stats::DayNews& news, const std::vector<storage::DueReminder>& tasks,
                                         const std::vector<storage::DueReminder>& notes, core::UtcTime now) {
    std::vector<Notice> out;
    level_notice(en, news.levels, out);
    achievement_notice(en, news.achievements, out);
    guest_notice(en, news.guests, out);
    bet_notice(en, news.bet, out);
    goal_notice(en, news.goal, out);
    quest_notice(en, news.quests, out);
    streak_notice(en, news.streak, out);
    near_notice(en, news.near, out);
    wish_notice(en, news.wish, out);
    for (const auto& t : tasks) out.push_back(reminder_notice(en, "task_reminder", t, now));
    for (const auto& n : notes) out.push_back(reminder_notice(en, "note_reminder", n, now));
    return out;
}

std::optional<NoticeTexts> ending_soon_texts(bool en, core::SegmentKind kind, uint32_t remaining, uint32_t planned,
                                             bool long_break_next) {
    using K = core::SegmentKind;
    uint32_t threshold = 0;
    std::string_view title, body;
    switch (kind) {
        case K::focus:
            threshold = 180;
            title = "Фокус скоро кончится";
            body = long_break_next ? "3 минуты — дальше длинный перерыв" : "3 минуты — пора закругляться и дописывать начатое";
            break;
        case K::break_short:
            threshold = 60;
            title = "Перерыв скоро кончится";
            body = "Минута — пора возвращаться к работе";
            break;
        case K::break_long:
            threshold = 60;
            title = "Отдых скоро кончится";
            body = "Минута — пора возвращаться к работе";
            break;
        default: return std::nullopt;
    }
    if (planned <= threshold || remaining < 1 || remaining > threshold) return std::nullopt;
    return NoticeTexts{std::string(lit(en, title)), std::string(lit(en, body))};
}

// English quotes in English: the template goes through the message table.
std::string quote_achievement_title(bool en, const Notice& n) {
    return n.subject ? core::fill_placeholders(lit(en, "«{title}»"), {{"title", *n.subject}}) : n.body;
}

std::vector<Notice> merge_achievement_notices(bool en, std::vector<Notice> notices) {
    size_t count = 0;
    for (const auto& n : notices) count += n.kind == "achievement";
    if (count < 2) return notices;
    std::string quotes;
    for (const auto& n : notices)
        if (n.kind == "achievement") quotes += (quotes.empty() ? "" : ", ") + quote_achievement_title(en, n);
    const std::string what = format_counted(en, count, "достижение", "достижения", "достижений");
    Notice merged = new_notice_with_body("achievement", core::fill_placeholders(lit(en, "Открыто {what}"), {{"what", what}}),
                                         std::move(quotes));
    merged.tone = "good";
    std::vector<Notice> out;
    bool placed = false;
    for (auto& n : notices) {
        if (n.kind != "achievement") {
            out.push_back(std::move(n));
        } else if (!placed) {
            out.push_back(std::move(merged));
            placed = true;
        }
    }
    return out;
}

std::vector<NewNotification> notices_to_detail_items(bool en, const std::vector<Notice>& notices) {
    std::vector<NewNotification> out;
    for (const auto& n : notices) {
        NewNotification item = notice_to_new_notification(n);
        if (n.kind == "achievement" && n.subject) item.body = quote_achievement_title(en, n);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<NewNotification> finished_details(bool en, const std::vector<Notice>& pass_list) {
    // The game-news notices: what the focus summary collects.
    std::vector<Notice> news;
    for (const auto& n : pass_list)
        if (route_of(n.kind) == Route::focus_summary) news.push_back(n);
    return notices_to_detail_items(en, merge_achievement_notices(en, std::move(news)));
}

NoticeTexts segment_finished_texts(bool en, const SegmentFinished& f) {
    std::string_view title = "Отрезок закончен";
    if (f.kind == "focus") title = "Фокус закончен";
    if (f.kind == "break_short") title = "Короткий перерыв закончился";
    if (f.kind == "break_long") title = "Длинный перерыв закончился";
    NoticeTexts t{std::string(lit(en, title)), {}};
    std::string_view next;
    if (f.next == "focus") next = "фокус";
    if (f.next == "break_short") next = "короткий перерыв";
    if (f.next == "break_long") next = "длинный перерыв";
    if (f.next == "custom") next = "свой отрезок";
    if (next.empty()) {
        t.body = lit(en, "Сессия остановлена");
        return t;
    }
    t.body = core::fill_placeholders(lit(en, f.awaiting ? "Дальше {next} — начните его в «Лурвене»" : "Идёт {next}"),
                                     {{"next", lit(en, next)}});
    if (!f.details.empty()) {
        for (const auto& d : f.details) t.body += "\n" + d.title + " — " + d.body;
    }
    return t;
}

}  // namespace orvane::app::notices
