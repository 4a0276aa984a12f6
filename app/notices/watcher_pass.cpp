#include "app/notices/watcher_pass.hpp"

#include <iostream>

#include "app/ground/app.hpp"
#include "app/ground/day.hpp"
#include "app/guests/guests.hpp"
#include "app/notices/delivery.hpp"
#include "app/notices/desktop_notice.hpp"
#include "app/notices/game_notices.hpp"
#include "app/notices/notices_changed.hpp"
#include "app/notices/pass.hpp"
#include "app/notices/reminders.hpp"
#include "app/notices/summary.hpp"
#include "app/settings/settings_read.hpp"
#include "app/windows/main_window.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::app::notices {
namespace {

std::optional<std::string> kind_text(const std::optional<core::SegmentKind>& k) {
    if (!k) return std::nullopt;
    return std::string(core::to_text(*k));
}

std::vector<ReminderEvent> reminder_events(const std::vector<DueReminder>& due) {
    std::vector<ReminderEvent> out;
    out.reserve(due.size());
    for (const auto& r : due) out.push_back(ReminderEvent{r.id, r.title});
    return out;
}

}  // namespace

PassNotices gather_pass_notices(AppState& state, PassMarks& marks, const PassFacts& facts) {
    PassNotices pass;
    const bool en = state.english;
    pass.english = en;
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);

    // The ending-soon check: once per started segment.
    std::optional<NoticeTexts> soon;
    if (snap.active && !snap.paused && !snap.awaiting && snap.kind && state.segment_serial &&
        marks.ending_soon != state.segment_serial) {
        const auto& d = state.machine.durations;
        const bool long_next = d.long_break_every != 0 && state.machine.focus_streak + 1u == d.long_break_every;
        soon = ending_soon_texts(en, *snap.kind, snap.remaining_secs, snap.planned_secs, long_next);
        if (soon) marks.ending_soon = state.segment_serial;
    }

    stats::DayNews news = std::exchange(state.pending_news, {});
    // A guest who arrived at the fire in this pass is news of this pass: announced, then forgotten.
    for (const fire::FireGuest& g : std::exchange(state.guest_news, {})) news.guests.push_back(fire::fire_guest_json(g));
    const std::vector<DueReminder> tasks = take_due_task_reminders(state, facts.now);
    const std::vector<DueReminder> notes = take_due_note_reminders(state, facts.now);
    std::vector<Notice> list = collect_pass_notices(en, news, tasks, notes, facts.now);

    if (facts.finished) {
        SegmentFinished f;
        f.kind = std::string(core::to_text(*facts.finished));
        f.awaiting = snap.awaiting.has_value();
        f.next = snap.awaiting ? kind_text(snap.awaiting) : kind_text(snap.kind);
        f.details = finished_details(en, list);
        pass.finished = std::move(f);
    }
    if (soon) {
        Notice w = new_notice_with_body("warning", soon->title, std::move(soon->body));
        w.urgent = true;
        w.to_bell = false;
        list.push_back(std::move(w));
    }
    for (Notice& n : state.pending_notices) list.push_back(std::move(n));
    state.pending_notices.clear();

    // The rules.
    NoticeFacts f;
    f.active = snap.active;
    f.paused = snap.paused;
    f.kind = snap.kind;
    f.awaiting = snap.awaiting;
    f.segment_number = state.segment_serial;
    f.durations = state.machine.durations;
    f.now = facts.now;
    f.today = day_of(facts.now);
    f.awaiting_since = state.machine.awaiting_since;
    f.idle_secs = facts.idle_secs;
    f.minute_now = facts.minute;
    f.english = en;
    f.last_kind = state.machine.last_kind;
    f.slept_stop = facts.slept;
    if (state.store) {
        const WorkWindow w = work_window(setting_u32(*state.store, "work_from_min", 0), setting_u32(*state.store, "work_to_min", 1440));
        f.has_window = w.has_window;
        f.window_end = w.end;
        if (marks.risk_minute != facts.minute) {
            f.risk = bet::day_risk_facts(*state.store, f.today);
            marks.risk_minute = facts.minute;
        }
        // Once a day, after the work window's end; a running session puts it off.
        if (marks.summary_day != f.today && !snap.active && w.has_window && facts.minute >= w.end) {
            if (auto n = summary::day_summary_notice(en, *state.store, f.today, false)) list.push_back(std::move(*n));
            marks.summary_day = f.today;
        }
    }
    std::vector<Notice> rules = notice_engine(marks.engine, f);
    list.insert(list.end(), std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()));

    pass.bell_changed = any_to_bell(list);
    const bool in_focus = snap.active && snap.kind == core::SegmentKind::focus && !snap.awaiting && !snap.paused;
    pass.shown = merge_achievement_notices(en, deliver_notices(state, std::move(list), in_focus, facts.now));
    if (!day_news_empty(news)) pass.news = std::move(news);
    pass.tasks_reminded = reminder_events(tasks);
    pass.notes_reminded = reminder_events(notes);
    return pass;
}

void show_pass_notices(App& app, PassNotices&& pass) {
    EventBus& events = app.events();
    const bool in_view = (pass.finished || !pass.shown.empty()) && main_window_in_view(app);
    if (pass.finished) {
        Json payload = write_segment_finished(*pass.finished);
        if (in_view) {
            events.emit_all("timer:finished", payload);
        } else {
            NoticeTexts t = segment_finished_texts(pass.english, *pass.finished);
            show_system_notification(app, std::move(t.title), std::move(t.body),
                                     [&events, payload = std::move(payload)](std::optional<std::string> error) {
                                         if (!error) return;
                                         std::cerr << "уведомление не показано: " << *error << '\n';
                                         events.emit_all("timer:finished", payload);
                                     });
        }
    }
    for (const Notice& n : pass.shown) {
        if (in_view) {
            events.emit_all("notice", write_notice(n));
        } else if (n.toast) {
            show_system_notification(app, n.title, n.body, [&events, payload = write_notice(n)](std::optional<std::string> error) {
                if (!error) return;
                std::cerr << "уведомление не показано: " << *error << '\n';
                events.emit_all("notice", payload);
            });
        }
    }
    if (pass.news)
        events.emit_all("game:news",
                        stats::day_news_json(*pass.news, pass.english ? core::Language::English : core::Language::Russian));
    for (const auto& r : pass.tasks_reminded) events.emit_all("tasks:reminded", write_reminder_event(r));
    for (const auto& r : pass.notes_reminded) events.emit_all("notes:reminded", write_reminder_event(r));
    if (pass.bell_changed) emit_notifications_changed(app);
}

}  // namespace orvane::app::notices
