// Launch notices on stored settings: the update notice and its notes, the copy reminder by
// day-zone dates, both languages, their order in the pending list, and delivery dropping them;
// the sign-in-expired notice.
#include <gtest/gtest.h>

#include "app/tests/support/quiet_foreground.hpp"
#include "app/tests/support/task_commands_fixture.hpp"
#include "app/update/launch_notices.hpp"
#include "app/watcher/watcher.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::CommandsTest;
using orvane::app::testing::QuietForeground;

namespace {

core::Date date(const char* text) { return *core::parse_date(text); }

struct UpdateLaunchNoticesTest : CommandsTest {
    void set(const char* key, const char* value) {
        with_state([&](AppState& s) { ASSERT_TRUE(storage::set_setting(*s.store, key, value).has_value()); });
    }
    std::vector<Notice> launch(std::string_view version, const char* today) {
        return with_state([&](AppState& s) {
            s.pending_notices.clear();
            launch_notices(s, version, date(today));
            return s.pending_notices;
        });
    }
    std::string setting(const char* key) { return text(std::string("SELECT value FROM settings WHERE key = '") + key + "'"); }
};

}  // namespace

TEST_F(UpdateLaunchNoticesTest, UpdateNoticeFollowsAnyVersionChangeAndTakesOnlyItsOwnNotes) {
    struct Case {
        const char* name;
        const char* previous;  // nullptr: never run before
        const char* target;
        const char* notes;
        const char* running;
        const char* body;      // nullptr: no notice
    };
    const Case cases[] = {
        {"first start", nullptr, nullptr, nullptr, "0.3.43", nullptr},
        {"same version", "0.3.43", "0.3.43", "Исправления", "0.3.43", nullptr},
        {"installed here", "0.3.42", "0.3.43", "Исправления\n— быстрее", "0.3.43", "Исправления\n— быстрее"},
        {"another target", "0.3.42", "0.3.44", "Исправления", "0.3.43", "Приложение обновилось"},
        {"empty notes", "0.3.42", "0.3.43", "", "0.3.43", "Приложение обновилось"},
        {"no notes", "0.3.42", nullptr, nullptr, "0.3.43", "Приложение обновилось"},
        {"downgrade", "0.4.0", "0.4.0", "Новое", "0.3.43", "Приложение обновилось"},
        {"empty previous", "", "0.3.43", "Новое", "0.3.43", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM settings WHERE key IN ('last_run_version', 'update_target', 'update_notes', 'db_exported_at')");
        if (c.previous) set("last_run_version", c.previous);
        if (c.target) set("update_target", c.target);
        if (c.notes) set("update_notes", c.notes);
        auto notices = launch(c.running, "2026-03-03");
        EXPECT_EQ(setting("last_run_version"), c.running);
        if (!c.body) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        const Notice& n = notices[0];
        EXPECT_EQ(n.kind, "updated");
        EXPECT_EQ(n.tone, "good");
        EXPECT_EQ(n.title, std::string("Обновлено до ") + c.running);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.link, c.running);
        EXPECT_TRUE(n.record_once);
        EXPECT_TRUE(n.to_bell && n.toast);
        EXPECT_FALSE(n.urgent || n.bell_only);
        EXPECT_TRUE(n.items.empty() && !n.subject && !n.at);
        ASSERT_EQ(n.actions.size(), 1u);
        EXPECT_EQ(n.actions[0].label, "В настройки");
        EXPECT_EQ(n.actions[0].view, "settings");
        EXPECT_FALSE(n.actions[0].primary);
        EXPECT_FALSE(n.actions[0].command);
        EXPECT_TRUE(n.actions[0].args.is_null());
        // Neither key is cleared: a later start of the same version simply makes no notice.
        if (c.target) {
            EXPECT_EQ(setting("update_target"), c.target);
        }
    }
}

TEST_F(UpdateLaunchNoticesTest, CopyReminderCountsDayZoneDatesAndIsAbsentForUnreadableTimes) {
    struct Case {
        const char* name;
        const char* exported;  // nullptr: never exported
        const char* today;
        const char* body;      // nullptr: no reminder
        const char* link;
    };
    const Case cases[] = {
        {"never exported", nullptr, "2026-04-13", nullptr, nullptr},
        {"29 days", "2026-03-14T10:00:00Z", "2026-04-12", nullptr, nullptr},
        {"30 days", "2026-03-14T10:00:00Z", "2026-04-13", "Последняя — 14 марта", "2026-04"},
        {"a year", "2025-01-01T00:00:00Z", "2026-01-05", "Последняя — 1 января", "2026-01"},
        // 22:30 UTC is already the 15th three hours east: 29 days by the day zone.
        {"zone moves the day", "2026-03-14T22:30:00Z", "2026-04-13", nullptr, nullptr},
        {"zone, 30 days", "2026-03-14T22:30:00Z", "2026-04-14", "Последняя — 15 марта", "2026-04"},
        {"not a time", "вчера", "2026-04-13", nullptr, nullptr},
        {"date only", "2026-01-01", "2026-04-13", nullptr, nullptr},
        {"empty", "", "2026-04-13", nullptr, nullptr},
    };
    set(std::string(kDayZoneKey).c_str(), "10800");
    with_state([](AppState& s) { load_day_zone(*s.store); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM settings WHERE key = 'db_exported_at'");
        set("last_run_version", "0.3.43");
        if (c.exported) set("db_exported_at", c.exported);
        auto notices = launch("0.3.43", c.today);
        if (!c.body) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        const Notice& n = notices[0];
        EXPECT_EQ(n.kind, "backup");
        EXPECT_EQ(n.tone, "info");
        EXPECT_EQ(n.title, "Копии базы не было месяц");
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.link, c.link);
        EXPECT_TRUE(n.record_once);
        ASSERT_EQ(n.actions.size(), 1u);
        EXPECT_EQ(n.actions[0].label, "Сделать копию");
        EXPECT_EQ(n.actions[0].view, "profile");
        EXPECT_TRUE(n.actions[0].primary);
        EXPECT_FALSE(n.actions[0].command);
    }
}

TEST_F(UpdateLaunchNoticesTest, EnglishTextsAreFilledAfterTranslationAndNotesStayAsWritten) {
    english();
    set("last_run_version", "0.3.42");
    set("db_exported_at", "2026-03-14T10:00:00Z");
    auto notices = launch("0.3.43", "2026-04-20");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "Updated to 0.3.43");
    EXPECT_EQ(notices[0].body, "The app has been updated");
    EXPECT_EQ(notices[0].actions[0].label, "To settings");
    EXPECT_EQ(notices[1].title, "No database backup for a month");
    EXPECT_EQ(notices[1].body, "The last one — 14 March");
    EXPECT_EQ(notices[1].actions[0].label, "Make a backup");

    set("last_run_version", "0.3.41");
    set("update_target", "0.3.43");
    set("update_notes", "Исправления");
    notices = launch("0.3.43", "2026-04-20");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].body, "Исправления");
}

TEST_F(UpdateLaunchNoticesTest, TheWatcherStartQueuesThemInOrderAndDeliveryDropsThem) {
    set("last_run_version", "0.0.1");
    set("db_exported_at", "2025-12-01T08:00:00Z");
    QuietForeground fg;
    auto memory = start_watcher_memory(*t.app, fg);
    with_state([](AppState& s) {
        ASSERT_EQ(s.pending_notices.size(), 2u);
        EXPECT_EQ(s.pending_notices[0].kind, "updated");
        EXPECT_EQ(s.pending_notices[0].link, std::string(kVersion));
        EXPECT_EQ(s.pending_notices[1].kind, "backup");
        EXPECT_EQ(s.pending_notices[1].link, "2026-03");
    });
    EXPECT_EQ(setting("last_run_version"), kVersion);
    watcher_tick(*t.app, fg, memory);
    with_state([](AppState& s) { EXPECT_TRUE(s.pending_notices.empty()); });
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE kind IN ('updated', 'backup')"), 0);
    EXPECT_EQ(t.notifier.shown().size(), 0u);
    EXPECT_EQ(events.count("notice"), 0);
}

// A reader that needs the user's set-up until `answers` is set, as GNOME Shell's extension does.
struct SetUpForeground final : platform::Foreground {
    bool answers = false;
    std::optional<platform::ForegroundWindow> foreground_window() override { return std::nullopt; }
    uint32_t idle_seconds() override { return 0; }
    bool init_address_reader() override { return true; }
    std::optional<std::string> browser_address(const platform::ForegroundWindow&) override { return std::nullopt; }
    std::optional<std::string> setup_command() const override {
        if (answers) return std::nullopt;
        return "gsettings set org.gnome.shell disable-user-extensions false && gnome-extensions enable focus@app.orvane";
    }
};

TEST_F(UpdateLaunchNoticesTest, TheDesktopSetUpNoticeLeavesTheBellOnceTheReaderAnswers) {
    SetUpForeground fg;
    auto open = [&] { return count("SELECT count(*) FROM notifications WHERE kind = 'desktop_setup' AND cleared_at IS NULL"); };
    auto memory = start_watcher_memory(*t.app, fg);
    watcher_tick(*t.app, fg, memory);
    ASSERT_EQ(open(), 1);
    watcher_tick(*t.app, fg, memory);
    EXPECT_EQ(open(), 1);
    fg.answers = true;
    const size_t changed = events.count("notifications:changed");
    watcher_tick(*t.app, fg, memory);
    EXPECT_EQ(open(), 0);
    EXPECT_GT(events.count("notifications:changed"), changed);
    // Switched off while the program runs: the user is told again.
    fg.answers = false;
    watcher_tick(*t.app, fg, memory);
    watcher_tick(*t.app, fg, memory);
    EXPECT_EQ(open(), 1);
    // A later start with nothing to set up clears an earlier run's notice.
    fg.answers = true;
    memory = start_watcher_memory(*t.app, fg);
    EXPECT_EQ(open(), 0);
}

TEST_F(UpdateLaunchNoticesTest, ExportWritesWholeSecondsThatTheReminderReads) {
    t.clock.set(core::UtcTime{core::parse_utc("2026-03-03T09:00:00Z")->secs, 987654321});
    auto path = ok("profile_export_db");
    ASSERT_TRUE(path.is_string());
    std::filesystem::remove(path.get<std::string>());
    EXPECT_EQ(setting("db_exported_at"), "2026-03-03T09:00:00Z");
    set("last_run_version", "0.3.43");
    EXPECT_TRUE(launch("0.3.43", "2026-04-01").empty());
    EXPECT_EQ(launch("0.3.43", "2026-04-02").size(), 1u);
}

TEST(UpdateSigninExpiredNotice, RevokedHasItsOwnBodyAndTheButtonOnlyOpensTheProfile) {
    struct Case {
        bool english;
        const char* code;
        const char* title;
        const char* body;
        const char* label;
    };
    const Case cases[] = {
        {false, "session_revoked", "Вход истёк", "Сессия отозвана — войдите снова в профиле", "В профиль"},
        {false, "refresh_expired", "Вход истёк", "Войдите снова в профиле", "В профиль"},
        {false, "Session_revoked", "Вход истёк", "Войдите снова в профиле", "В профиль"},
        {true, "session_revoked", "Sign-in expired", "Session revoked — sign in again in the profile", "To the profile"},
        {true, "no_user", "Sign-in expired", "Sign in again in the profile", "To the profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Notice n = signin_expired_notice(c.english, c.code);
        EXPECT_EQ(n.kind, "auth");
        EXPECT_EQ(n.tone, "warn");
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.body, c.body);
        EXPECT_FALSE(n.record_once);
        EXPECT_FALSE(n.link);
        ASSERT_EQ(n.actions.size(), 1u);
        EXPECT_EQ(n.actions[0].label, c.label);
        EXPECT_EQ(n.actions[0].view, "profile");
        EXPECT_TRUE(n.actions[0].primary);
        EXPECT_FALSE(n.actions[0].command);
        EXPECT_TRUE(n.actions[0].args.is_null());
    }
}
