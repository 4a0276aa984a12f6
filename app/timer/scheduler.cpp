#include "app/timer/scheduler.hpp"

#include <ctime>

#include "app/days/counting.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/i18n/messages.hpp"
#include "app/notices/summary.hpp"
#include "app/settings/settings_read.hpp"
#include "app/timer/timer.hpp"
#include "core/i18n.hpp"
#include "storage/notes_repo.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::app {
namespace {

std::string tr(bool english, std::string_view russian) {
    return std::string(english ? lookup_english_message(russian).value_or(russian) : russian);
}

core::Language lang(bool english) { return english ? core::Language::English : core::Language::Russian; }

// A counted word by the number's plural form: Russian one/few/many, English one/other.
struct Counted {
    std::string_view one, few, many, en_one, en_other;
};

std::string counted(bool english, uint32_t n, const Counted& w) {
    const core::PluralForm f = core::plural_category(lang(english), n);
    std::string_view word;
    if (english) word = f == core::PluralForm::one ? w.en_one : w.en_other;
    else word = f == core::PluralForm::one ? w.one : (f == core::PluralForm::few ? w.few : w.many);
    return std::to_string(n) + " " + std::string(word);
}

constexpr Counted kTasks{"задачи", "задач", "задач", "task", "tasks"};
constexpr Counted kThoughts{"мысль", "мысли", "мыслей", "thought", "thoughts"};
constexpr Counted kFocusBlocks{"отрезок", "отрезка", "отрезков", "focus block", "focus blocks"};

// At most `max` characters (code points), "…" after a text that was cut.
std::string cut_with_ellipsis(std::string_view text, size_t max) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == max) return std::string(text.substr(0, i)) + "…";
        ++chars;
    }
    return std::string(text);
}

NoticeAction primary_action(bool english, std::string_view label, std::string_view view,
                            std::optional<NoticeHint> hint) {
    NoticeAction a;
    a.label = tr(english, label);
    a.view = std::string(view);
    a.hint = std::move(hint);
    a.args = nullptr;
    a.primary = true;
    return a;
}

}  // namespace

uint32_t morning_threshold(uint32_t work_from_min, uint32_t work_to_min) {
    return work_from_min > 360 && work_from_min < work_to_min ? work_from_min : 360;
}

MorningStep morning_gate_step(MorningGate& gate, core::Date today, uint32_t local_minute, uint64_t idle_secs,
                              uint32_t threshold) {
    MorningStep step;
    if (gate.last_seen != today) {
        step.new_day = true;
        gate.pending = today;
        gate.last_seen = today;
    }
    if (gate.pending && idle_secs <= 59 && local_minute >= threshold) {
        step.run = gate.pending;
        gate.pending.reset();
    }
    return step;
}

std::optional<Notice> task_reminder_notice(bool english, const std::vector<std::optional<std::string>>& due_dates,
                                           core::Date day) {
    const std::string day_text = core::format_date(day);
    uint32_t due = 0, overdue = 0;
    for (const auto& d : due_dates) {
        if (!d) continue;
        if (*d == day_text) ++due;
        else if (*d < day_text) ++overdue;
    }
    if (due == 0 && overdue == 0) return std::nullopt;
    Notice n;
    n.kind = "morning";
    n.tone = "info";
    n.link = day_text;
    n.record_once = true;
    if (due > 0) {
        const std::string tasks = counted(english, due, kTasks);
        n.title = core::fill_placeholders(tr(english, "Сегодня срок у {tasks}"), {{"tasks", tasks}});
        if (overdue > 0) {
            const auto en = english_word_forms("просрочена");
            n.body = counted(english, overdue,
                             Counted{"просрочена", "просрочены", "просрочено", en ? en->one : "overdue",
                                     en ? en->other : "overdue"});
        } else {
            n.body = tr(english, "Просроченных нет");
        }
    } else {
        const core::PluralForm f = core::plural_category(lang(english), overdue);
        std::string_view tmpl;
        if (english) tmpl = f == core::PluralForm::one ? "{n} task overdue" : "{n} tasks overdue";
        else
            tmpl = f == core::PluralForm::one   ? "Просрочена {n} задача"
                   : f == core::PluralForm::few ? "Просрочены {n} задачи"
                                                : "Просрочено {n} задач";
        const std::string count = std::to_string(overdue);
        n.title = core::fill_placeholders(tmpl, {{"n", count}});
        n.body = tr(english, "Срок прошёл, а задачи открыты");
    }
    n.actions.push_back(primary_action(english, "К задачам", "tasks", std::nullopt));
    return n;
}

void push_morning_notice(AppState& state, core::Date day) {
    if (!state.store) return;
    if (auto n = summary::day_summary_notice(state.english, *state.store, core::add_days(day, -1), true))
        state.pending_notices.push_back(std::move(*n));
    if (auto n = summary::week_summary_notice(state.english, *state.store, day)) state.pending_notices.push_back(std::move(*n));
    auto tasks = storage::list_open_tasks(*state.store);
    if (!tasks) return;
    std::vector<std::optional<std::string>> due;
    due.reserve(tasks->size());
    for (const auto& t : *tasks) due.push_back(t.due_date);
    if (auto n = task_reminder_notice(state.english, due, day)) state.pending_notices.push_back(std::move(*n));
}

Notice parked_notice(bool english, uint32_t count, core::Date today) {
    Notice n;
    n.kind = "parking";
    n.tone = "info";
    const std::string thoughts = counted(english, count, kThoughts);
    n.title = core::fill_placeholders(tr(english, "В парковке {thoughts}"), {{"thoughts", thoughts}});
    n.body = tr(english, "Разобрать на перерыве?");
    n.link = core::format_date(today);
    n.actions.push_back(primary_action(english, "Разобрать", "notes", NoticeHint{"notes", "inbox"}));
    return n;
}

void parked_notes_notice(AppState& state, core::UtcTime now) {
    if (!state.store) return;
    auto notes = storage::list_inbox_notes(*state.store);
    if (!notes || notes->empty()) return;
    bool old_enough = false;
    for (const auto& note : *notes)
        if (auto t = core::parse_utc(note.created_at); t && core::whole_secs_between(*t, now) >= 86'400)
            old_enough = true;
    if (!old_enough) return;
    state.pending_notices.push_back(parked_notice(state.english, static_cast<uint32_t>(notes->size()), day_of(now)));
}

Notice overrun_notice(bool english, int64_t task_id, std::string_view title, uint32_t done, uint32_t estimate) {
    Notice n;
    n.kind = "overrun";
    n.tone = "info";
    const std::string cut = cut_with_ellipsis(title, 40);
    const std::string done_text = counted(english, done, kFocusBlocks);
    const std::string estimate_text = std::to_string(estimate);
    n.title = core::fill_placeholders(tr(english, "«{title}» — {done} из {estimate} по оценке"),
                                      {{"title", cut}, {"done", done_text}, {"estimate", estimate_text}});
    n.body = tr(english, "Переоценить?");
    n.link = std::to_string(task_id) + ":" + estimate_text;
    n.actions.push_back(primary_action(english, "Открыть задачу", "tasks", NoticeHint{"task", std::to_string(task_id)}));
    return n;
}

void session_end_summary(AppState& state, core::UtcTime now) {
    if (!state.store) return;
    const uint32_t from = setting_u32(*state.store, "work_from_min", 0);
    const uint32_t to = setting_u32(*state.store, "work_to_min", 1440);
    uint32_t end = from < to ? to : 1440;
    if (end >= 1440) end = 1080;
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm local{};
    localtime_r(&t, &local);
    if (static_cast<uint32_t>(local.tm_hour * 60 + local.tm_min) < end) return;
    if (auto n = summary::day_summary_notice(state.english, *state.store, day_of(now), false))
        state.pending_notices.push_back(std::move(*n));
}

void estimate_overrun_notice(AppState& state, int64_t task_id) {
    if (!state.store) return;
    auto tasks = storage::list_open_tasks(*state.store);
    if (!tasks) return;
    for (const auto& t : *tasks) {
        if (t.id != task_id) continue;
        if (!t.estimate_pomodoros || *t.estimate_pomodoros == 0 || t.done_pomodoros <= *t.estimate_pomodoros) return;
        state.pending_notices.push_back(
            overrun_notice(state.english, task_id, t.title, t.done_pomodoros, *t.estimate_pomodoros));
        return;
    }
}

bool watcher_day_step(AppState& state, MorningGate& gate, core::UtcTime now, uint64_t idle_secs) {
    const core::Date today = day_of(now);
    // The morning threshold is a time of the computer's clock, not of the day zone.
    const std::time_t t = static_cast<std::time_t>(now.secs);
    std::tm local{};
    localtime_r(&t, &local);
    const uint32_t minute = static_cast<uint32_t>(local.tm_hour * 60 + local.tm_min);
    uint32_t from = 0, to = 1440;
    if (state.store) {
        from = setting_u32(*state.store, "work_from_min", 0);
        to = setting_u32(*state.store, "work_to_min", 1440);
    }
    // A new day (and the first step of a run) closes the days not yet counted before the
    // morning's summary of yesterday is built from them.
    const MorningStep step = morning_gate_step(gate, today, minute, idle_secs, morning_threshold(from, to));
    if (step.new_day) stats::close_unclosed_days(state, today, now);
    if (step.run) push_morning_notice(state, *step.run);
    return step.new_day;
}

std::expected<void, std::string> timer_watcher_step(App& app, AppState& state, MorningGate& gate, uint64_t idle_secs,
                                                    core::TimerEvents* committed, bool* new_day) {
    const core::UtcTime now = app.services().clock->now_utc();
    const bool fresh_day = watcher_day_step(state, gate, now, idle_secs);
    if (new_day != nullptr) *new_day = fresh_day;
    return advance_timer(app, state, now, committed);
}

}  // namespace orvane::app
