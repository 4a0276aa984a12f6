// Delivery through the watcher's pass on the fake clock: reminder bundles and their cards, notices
// held during a focus, the single routes, desktop notifications while the window is out of view,
// and the notification centre, snooze and permission commands.
#include <gtest/gtest.h>

#include <chrono>

#include "app/notices/delivery.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/quiet_foreground.hpp"
#include "app/tests/support/task_commands_fixture.hpp"
#include "app/watcher/watcher.hpp"
#include "storage/notes_repo.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/tasks_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::CommandsTest;
using orvane::app::testing::QuietForeground;
using orvane::app::testing::call_command;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

struct NoticesDelivery : CommandsTest {
    QuietForeground fg;
    WatcherMemory memory;
    NoticesDelivery() {
        memory.addresses = true;
        t.clock.set(utc("2026-03-03T09:59:30Z"));
    }
    void in_view(bool yes) {
        t.windows.show("main");
        t.windows.set_focused("main", yes);
    }
    void tick(int64_t secs = 1) {
        t.clock.set(core::add_secs(t.clock.now_utc(), secs));
        watcher_tick(*t.app, fg, memory);
    }
    int64_t task_due(const char* title, const char* at) {
        return with_state([&](AppState& s) {
            int64_t id = storage::insert_task(*s.store, title, std::nullopt, std::nullopt, "mid", std::nullopt, t.clock.now_utc()).value();
            EXPECT_TRUE(storage::set_task_reminder(*s.store, id, utc(at)).has_value());
            return id;
        });
    }
    int64_t note_due(const char* title, const char* at) {
        return with_state([&](AppState& s) {
            int64_t id = storage::insert_note(*s.store, title, "тело", std::nullopt, "note", false, std::nullopt, t.clock.now_utc()).value();
            EXPECT_TRUE(storage::set_note_reminder(*s.store, id, utc(at), t.clock.now_utc()).has_value());
            return id;
        });
    }
    std::vector<Json> payloads(std::string_view name) {
        std::lock_guard lock(events.mu);
        std::vector<Json> out;
        for (const auto& e : events.events)
            if (e.name == name) out.push_back(Json::parse(e.payload));
        return out;
    }
    void clear_events() {
        std::lock_guard lock(events.mu);
        events.events.clear();
    }
    void run_async(const char* command) {
        const auto r = call_command(*t.app, command);
        ASSERT_TRUE(r.ok) << command << ": " << r.body;
    }
    std::vector<Json> reminder_cards() {
        std::vector<Json> out;
        for (auto& n : payloads("notice"))
            if (n["kind"] == "reminder_group") out.push_back(std::move(n));
        return out;
    }
    void queue(Notice n) {
        with_state([&](AppState& s) { s.pending_notices.push_back(std::move(n)); });
    }
};

}  // namespace

TEST_F(NoticesDelivery, RemindersOfOneMinuteShareOneRowAndOneCardThatGrows) {
    in_view(true);
    task_due("Первая", "2026-03-03T10:00:05Z");
    task_due("Вторая", "2026-03-03T10:00:05Z");
    note_due("Заметка", "2026-03-03T10:00:40Z");
    tick(70);  // 10:00:40
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'reminder_group'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'reminder_group' AND link = '29542200'"), 1);
    EXPECT_EQ(count("SELECT json_array_length(body) FROM notifications WHERE kind = 'reminder_group'"), 3);
    auto cards = reminder_cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["kind"], "reminder_group");
    EXPECT_EQ(cards[0]["title"], "Напоминания");
    EXPECT_EQ(cards[0]["items"].size(), 3u);
    EXPECT_EQ(cards[0]["body"], "Первая\nВторая\nЗаметка — тело");
    EXPECT_EQ(payloads("tasks:reminded").size(), 2u);
    EXPECT_EQ(payloads("notes:reminded").size(), 1u);
    EXPECT_EQ(payloads("notifications:changed").size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE reminded_at IS NULL"), 0);

    // A fourth of that minute, a pass later: the row grows, the card shows all four, no toast.
    task_due("Четвёртая", "2026-03-03T10:00:59Z");
    exec("UPDATE notifications SET read_at = '2026-03-03T10:00:41Z'");
    clear_events();
    tick(20);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'reminder_group'"), 1);
    EXPECT_EQ(count("SELECT json_array_length(body) FROM notifications WHERE kind = 'reminder_group'"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE read_at IS NULL"), 1);
    cards = reminder_cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["items"].size(), 4u);
    // Nothing more is due: the next pass is silent.
    clear_events();
    tick();
    EXPECT_TRUE(payloads("notice").empty());
    EXPECT_TRUE(payloads("notifications:changed").empty());
}

TEST_F(NoticesDelivery, ReminderCardToastsOnlyWhenTheBundleWasNotOpen) {
    in_view(false);
    task_due("Первая", "2026-03-03T10:00:05Z");
    tick(40);
    ASSERT_EQ(t.notifier.shown().size(), 1u);
    EXPECT_EQ(t.notifier.shown()[0].title, "Напоминания");
    EXPECT_EQ(t.notifier.shown()[0].body, "Первая");
    task_due("Вторая", "2026-03-03T10:00:10Z");
    tick();
    EXPECT_EQ(t.notifier.shown().size(), 1u) << "the row was still uncleared";
    EXPECT_TRUE(payloads("notice").empty()) << "a card with toast off is not shown out of view";
}

TEST_F(NoticesDelivery, HeldDuringFocusShownAfterItButUrgentAtOnce) {
    in_view(true);
    ok("timer_start", Json{{"taskId", nullptr}});
    tick();
    clear_events();
    queue(new_notice("debt", "Долг", "первый"));
    Notice urgent = new_notice("remote_focus", "Телефон", "не получил");
    urgent.urgent = true;
    queue(urgent);
    task_due("Во время фокуса", "2026-03-03T09:59:00Z");
    tick();
    auto shown = payloads("notice");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["kind"], "remote_focus");
    EXPECT_EQ(shown[1]["kind"], "reminder_group") << "reminder cards are urgent, after the single notices";
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'debt'"), 1) << "stored at once";
    queue(new_notice("debt", "Долг", "второй"));
    tick();
    run_async("timer_pause");
    clear_events();
    tick();
    shown = payloads("notice");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["body"], "первый");
    EXPECT_EQ(shown[1]["body"], "второй");
    clear_events();
    tick();
    EXPECT_TRUE(payloads("notice").empty());
}

TEST_F(NoticesDelivery, SingleRoutes) {
    in_view(true);
    Notice summary = new_notice("day_summary", "Итог дня", "2 фокуса");
    summary.record_once = true;
    summary.link = "test:2026-03-02";
    queue(summary);
    queue(new_notice("auth", "Вход", "истёк"));
    tick();
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'day_summary' AND link = 'test:2026-03-02'"), 1);
    auto shown = payloads("notice");
    ASSERT_EQ(shown.size(), 1u) << "a bell-only summary is never a card";
    EXPECT_EQ(shown[0]["kind"], "auth");
    clear_events();
    queue(summary);
    queue(new_notice("auth", "Вход", "снова истёк"));
    tick();
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'day_summary' AND link = 'test:2026-03-02'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'auth'"), 1);
    EXPECT_EQ(text("SELECT body FROM notifications WHERE kind = 'auth'"), "снова истёк");
    EXPECT_TRUE(payloads("notice").empty());
    // A dropped level still tells the bell to reload; one without the bell flag does not.
    clear_events();
    queue(new_notice("level", "Новый уровень", "3"));
    tick();
    EXPECT_EQ(payloads("notifications:changed").size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'level'"), 0);
    clear_events();
    Notice quiet = new_notice("debt", "Долг", "x");
    quiet.to_bell = false;
    queue(quiet);
    tick();
    EXPECT_TRUE(payloads("notifications:changed").empty());
    EXPECT_EQ(payloads("notice").size(), 1u);
}

TEST_F(NoticesDelivery, OutOfViewToastsFallBackWhenTheNotifierFails) {
    in_view(false);
    Notice no_toast = new_notice("debt", "Долг", "без всплывания");
    no_toast.toast = false;
    queue(no_toast);
    queue(new_notice("debt", "Долг", "всплывает"));
    tick();
    ASSERT_EQ(t.notifier.shown().size(), 1u);
    EXPECT_EQ(t.notifier.shown()[0].body, "всплывает");
    EXPECT_TRUE(payloads("notice").empty());
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'debt'"), 2);
    t.notifier.fail_with("нет сервера");
    queue(new_notice("debt", "Долг", "запасной путь"));
    tick();
    auto shown = payloads("notice");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["body"], "запасной путь");
}

TEST_F(NoticesDelivery, AFailedBundleWriteStillShowsTheCardOfThisPass) {
    in_view(true);
    exec("CREATE TEMP TRIGGER no_bell BEFORE INSERT ON notifications BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    task_due("Первая", "2026-03-03T10:00:05Z");
    tick(40);
    auto cards = payloads("notice");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["items"].size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM notifications"), 0);
}

TEST_F(NoticesDelivery, StoreOnlyLeavesHeldNoticesAlone) {
    Notice sync = new_notice_with_body("sync_error", "Обмен пока недоступен", std::string("сервер молчит"));
    sync.bell_only = true;
    sync.toast = false;
    auto shown = with_state([&](AppState& s) {
        s.held_notices.push_back(new_notice("debt", "Долг", "держится"));
        auto out = notices::store_notices(s, {sync}, t.clock.now_utc());
        EXPECT_EQ(s.held_notices.size(), 1u);
        return out;
    });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind = 'sync_error'"), 1);
}

TEST_F(NoticesDelivery, CentreCommands) {
    with_state([&](AppState& s) {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(storage::insert_notification(*s.store, {"debt", "Долг", std::to_string(i), std::nullopt}, t.clock.now_utc()));
    });
    auto list = ok("notifications_list");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["body"], "2");
    EXPECT_EQ(list[0].size(), 7u);
    EXPECT_TRUE(list[0]["read_at"].is_null());
    EXPECT_EQ(ok("notifications_unread"), 3);
    EXPECT_EQ(ok("notifications_mark_read"), 3);
    EXPECT_EQ(events.count("notifications:changed"), 1);
    EXPECT_EQ(ok("notifications_mark_read"), 0);
    EXPECT_EQ(events.count("notifications:changed"), 1);
    const int64_t id = list[1]["id"];
    EXPECT_TRUE(ok("notifications_clear", Json{{"id", id}}).is_null());
    EXPECT_EQ(events.count("notifications:changed"), 2);
    EXPECT_TRUE(ok("notifications_clear", Json{{"id", id}}).is_null());
    EXPECT_TRUE(ok("notifications_clear", Json{{"id", 999999}}).is_null());
    EXPECT_EQ(events.count("notifications:changed"), 2);
    EXPECT_EQ(ok("notifications_clear_all"), 2);
    EXPECT_EQ(ok("notifications_clear_all"), 0);
    EXPECT_EQ(events.count("notifications:changed"), 3);
    EXPECT_TRUE(ok("notifications_list").empty());
}

TEST_F(NoticesDelivery, SnoozeMovesOnlyReminders) {
    const int64_t task = task_due("Задача", "2026-03-03T09:00:00Z");
    const int64_t note = note_due("Заметка", "2026-03-03T09:00:00Z");
    exec("UPDATE tasks SET reminded_at = '2026-03-03T09:00:01Z'");
    EXPECT_TRUE(ok("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", task}, {"choice", "snooze10"}}).is_null());
    EXPECT_EQ(text("SELECT remind_at FROM tasks WHERE id = " + std::to_string(task)), "2026-03-03T10:09:30Z");
    EXPECT_EQ(text("SELECT reminded_at FROM tasks WHERE id = " + std::to_string(task)), "<null>");
    EXPECT_EQ(events.count("notes:changed"), 0);
    ok("reminder_snooze", Json{{"kind", "note_reminder"}, {"id", note}, {"choice", "snooze10"}});
    EXPECT_EQ(text("SELECT remind_at FROM notes WHERE id = " + std::to_string(note)), "2026-03-03T10:09:30Z");
    EXPECT_EQ(events.count("notes:changed"), 1);
    EXPECT_EQ(err("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", task}, {"choice", "later"}}), "неизвестная отсрочка");
    EXPECT_EQ(err("reminder_snooze", Json{{"kind", "habit"}, {"id", task}, {"choice", "snooze10"}}), "неизвестная отсрочка");
    EXPECT_TRUE(ok("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", 424242}, {"choice", "tomorrow9"}}).is_null());
    EXPECT_TRUE(ok("reminder_dismiss", Json{{"kind", "task_reminder"}, {"id", task}}).is_null());
    english();
    EXPECT_EQ(err("reminder_snooze", Json{{"kind", "task_reminder"}, {"id", task}, {"choice", "x"}}), "unknown snooze");
}

TEST_F(NoticesDelivery, PermissionCommands) {
    const Json state = ok("permit_state");
    EXPECT_EQ(state.dump(), R"({"notifications":"granted","exact_alarm":true,"break_screen":true,"usage":true,"quiet":true})");
    const Json words = ok("permit_explain", Json{{"which", "notifications"}});
    EXPECT_EQ(words["title"], "Уведомления");
    EXPECT_EQ(words["action"], "Разрешить");
    EXPECT_EQ(err("permit_explain", Json{{"which", "Notifications"}}), "неизвестное разрешение");
    EXPECT_TRUE(ok("permit_open", Json{{"which", "anything"}}).is_null());
    english();
    EXPECT_EQ(ok("permit_explain", Json{{"which", "quiet"}})["action"], "Open settings");
    EXPECT_EQ(err("permit_explain", Json{{"which", "x"}}), "unknown permission");
}
