#include "app/notices/engine.hpp"

#include <cstdio>

#include "app/i18n/counted.hpp"
#include "app/notices/texts.hpp"
#include "core/i18n.hpp"

namespace orvane::app::notices {
namespace {

using K = core::SegmentKind;

Notice prompt(std::string_view kind, std::string title, std::string body, std::string_view tone = "warn") {
    Notice n = new_notice_with_body(kind, title, std::move(body));
    n.tone = tone;
    n.urgent = true;
    return n;
}

NoticeAction button(bool en, std::string_view label, std::optional<std::string> command, Json args, bool primary) {
    return NoticeAction{std::string(lit(en, label)), std::move(command), std::move(args), std::nullopt, std::nullopt, primary};
}

std::string clock_of(uint32_t minute) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u:%02u", (minute / 60) % 100, minute % 60);
    return buf;
}

void dated(Notice& n, core::Date today) {
    n.record_once = true;
    n.link = core::format_date(today);
}

}  // namespace

WorkWindow work_window(uint32_t from, uint32_t to) {
    if (from < to && to < 1440) return {true, to};
    return {false, 1440};
}

std::vector<Notice> notice_engine(NoticeMarks& m, const NoticeFacts& f) {
    std::vector<Notice> out;
    const bool en = f.english;

    // 1. Sleep.
    if (f.slept_stop) {
        std::string title(lit(en, "Компьютер спал"));
        if (m.previous_pass) {
            const int64_t mins = std::max<int64_t>(0, (f.now.secs - m.previous_pass->secs) / 60);
            if (mins >= 1)
                title = core::fill_placeholders(lit(en, "Компьютер спал {time}"),
                                                {{"time", format_minutes(en, static_cast<uint32_t>(std::min<int64_t>(mins, UINT32_MAX)))}});
        }
        std::string_view body = !f.slept_stop->kind             ? "Сессия остановлена"
                                : *f.slept_stop->kind == K::focus ? "Фокус не засчитан, сессия остановлена"
                                                                  : "Перерыв прерван, сессия остановлена";
        Notice n = prompt("sleep", std::move(title), std::string(lit(en, body)));
        n.actions.push_back(button(en, "Начать сессию", "timer_start", Json{{"taskId", nullptr}}, true));
        out.push_back(std::move(n));
    }

    if (f.awaiting) {
        // 2. Awaiting the next segment.
        if (f.awaiting_since && m.awaiting_since_done != f.awaiting_since) {
            uint32_t threshold = 900;
            switch (f.last_kind) {
                case K::focus: threshold = 300; break;
                case K::break_short: threshold = f.durations.break_short_secs; break;
                case K::break_long: threshold = f.durations.break_long_secs; break;
                case K::custom: threshold = 900; break;
            }
            const int64_t waited = std::max<int64_t>(0, f.now.secs - f.awaiting_since->secs);
            if (waited >= threshold) {
                m.awaiting_since_done = f.awaiting_since;
                const bool focus = *f.awaiting == K::focus;
                const std::string ago = format_minutes(en, static_cast<uint32_t>(std::min<int64_t>(waited / 60, UINT32_MAX)));
                const std::string ended(lit(en, focus ? "Перерыв кончился" : "Фокус кончился"));
                Notice n = prompt("awaiting", core::fill_placeholders(lit(en, "{ended} {ago} назад"), {{"ended", ended}, {"ago", ago}}),
                                  std::string(lit(en, focus ? "Фокус ещё не начат" : "Перерыв ещё не начат")));
                n.actions.push_back(button(en, focus ? "Начать фокус" : "Начать перерыв", "timer_next", Json::object(), true));
                n.actions.push_back(button(en, "Позже", std::nullopt, Json(nullptr), false));
                out.push_back(std::move(n));
            }
        }
    } else if (f.active && f.kind == K::focus && !f.paused && f.idle_secs >= 300 && f.segment_number &&
               m.idle_segment != f.segment_number) {
        // 3. Idle: once per focus segment; the title always says five minutes.
        m.idle_segment = f.segment_number;
        Notice n = prompt("idle",
                          core::fill_placeholders(lit(en, "Вы отошли на {time}"),
                                                  {{"time", format_counted(en, 5, "минуту", "минуты", "минут")}}),
                          std::string(lit(en, "Поставить фокус на паузу?")));
        n.actions.push_back(button(en, "На паузу", "timer_pause", Json::object(), true));
        n.actions.push_back(button(en, "Я здесь", std::nullopt, Json(nullptr), false));
        out.push_back(std::move(n));
    }

    if (f.has_window) {
        // 5. The work window closed while a session runs: only in the pass that crosses its end.
        if (m.previous_minute && f.active && *m.previous_minute < f.window_end && f.window_end <= f.minute_now &&
            m.work_window_date != f.today) {
            m.work_window_date = f.today;
            Notice n = prompt("work_window",
                              core::fill_placeholders(lit(en, "Рабочее окно закрыто в {time}"), {{"time", clock_of(f.window_end)}}),
                              std::string(lit(en, "Сессия ещё идёт")));
            dated(n, f.today);
            n.actions.push_back(button(en, "Остановить", "timer_stop", Json::object(), true));
            n.actions.push_back(button(en, "Ещё поработаю", std::nullopt, Json(nullptr), false));
            out.push_back(std::move(n));
        }
        if (f.risk) {
            const bet::DayRiskFacts& r = *f.risk;
            const uint32_t left = f.window_end > f.minute_now ? f.window_end - f.minute_now : 0;
            const bool ahead = f.window_end > f.minute_now;
            // 7. Bet risk.
            const uint64_t need = r.bet_needed, focus = f.durations.focus_secs / 60, pause = f.durations.break_short_secs / 60;
            if (r.bet_open != 0 && need > 0 && m.bet_risk_date != f.today && left < need * focus + (need - 1) * pause) {
                m.bet_risk_date = f.today;
                const std::string blocks = format_counted(en, need, "отрезок", "отрезка", "отрезков");
                const std::string end = clock_of(f.window_end);
                Notice n = prompt("bet_risk", core::fill_placeholders(lit(en, "Чтобы взять ставку, нужно ещё {blocks}"), {{"blocks", blocks}}),
                                  core::fill_placeholders(lit(en, left < need * focus ? "До {time} уже не успеете" : "До {time} успеете впритык"),
                                                          {{"time", end}}));
                dated(n, f.today);
                out.push_back(std::move(n));
            }
            // 8. Streak risk.
            if (r.streak_days > 0 && !r.counted_today && r.quality <= 39 && m.streak_risk_date != f.today && ahead &&
                left >= 1 && left <= 120) {
                m.streak_risk_date = f.today;
                const std::string days = format_counted(en, r.streak_days, "день", "дня", "дней");
                Notice n = prompt("streak_risk",
                                  core::fill_placeholders(lit(en, r.freezes_at_risk != 0 ? "Серия {days}: сгорит заморозка" : "Серия {days} оборвётся"),
                                                          {{"days", days}}),
                                  core::fill_placeholders(lit(en, "День ещё не набрал качества — до конца окна {time}"),
                                                          {{"time", format_minutes(en, left)}}));
                dated(n, f.today);
                out.push_back(std::move(n));
            }
            // 9. Habits.
            if (r.unmarked_habits > 0 && m.habits_date != f.today && ahead && left >= 1 && left <= 60) {
                m.habits_date = f.today;
                std::string body;
                if (r.top_habit)
                    body = core::fill_placeholders(lit(en, "Серия «{name}» — {days}"),
                                                   {{"name", *r.top_habit}, {"days", format_counted(en, r.top_habit_streak, "день", "дня", "дней")}});
                else if (left == 30)
                    body = lit(en, "До конца окна полчаса");
                else if (left == 60)
                    body = lit(en, "До конца окна час");
                else
                    body = core::fill_placeholders(lit(en, "До конца окна {time}"), {{"time", format_minutes(en, left)}});
                Notice n = prompt("habits",
                                  format_counted(en, r.unmarked_habits, "привычка без отметки", "привычки без отметки", "привычек без отметки"),
                                  std::move(body), "info");
                n.urgent = false;
                dated(n, f.today);
                n.actions.push_back(NoticeAction{std::string(lit(en, "К привычкам")), std::nullopt, Json(nullptr), "habits",
                                                 std::nullopt, true});
                out.push_back(std::move(n));
            }
        }
    }

    m.previous_minute = f.minute_now;
    m.previous_pass = f.now;
    return out;
}

}  // namespace orvane::app::notices
