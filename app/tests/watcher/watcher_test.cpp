#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/enforcement/activity.hpp"
#include "app/enforcement/enforcement.hpp"
#include "app/enforcement/foreground.hpp"
#include "app/ground/day.hpp"
#include "app/shell/exit.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/recorded_events.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/watcher/watcher.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::call_command;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

// A foreground that answers what the test set, and counts the address questions.
struct ScriptedForeground final : platform::Foreground {
    std::optional<platform::ForegroundWindow> window;
    std::optional<std::string> address;
    uint32_t idle = 0;
    bool readable = true;
    int address_asked = 0;
    std::optional<platform::ForegroundWindow> foreground_window() override { return window; }
    uint32_t idle_seconds() override { return idle; }
    bool init_address_reader() override { return readable; }
    std::optional<std::string> browser_address(const platform::ForegroundWindow&) override {
        ++address_asked;
        return address;
    }
};

platform::ForegroundWindow window_of(std::string exe, std::string type = "normal", bool fullscreen = false,
                                     std::string cls = "") {
    platform::ForegroundWindow w;
    w.exe_path = exe;
    const size_t slash = exe.find_last_of('/');
    w.exe_stem = exe.substr(slash + 1);
    if (size_t dot = w.exe_stem.find_last_of('.'); dot != std::string::npos && dot > 0) w.exe_stem.resize(dot);
    w.window_class = std::move(cls);
    w.type = std::move(type);
    w.fullscreen = fullscreen;
    return w;
}

struct WatcherApp : TestApp {
    ScriptedForeground fg;
    WatcherMemory memory;
    WatcherApp() : TestApp(false) {
        clock.set(utc("2026-03-02T09:00:00Z"));
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        memory.addresses = true;
        reset_warning_throttle();
    }
    StateGuard state() { return lock_state(*app->state()); }
    int64_t count(const std::string& sql) {
        auto n = state()->store->query_value<int64_t>(sql);
        return n && *n ? **n : -1;
    }
    void tick() {
        clock.set(core::add_secs(clock.now_utc(), 1));
        watcher_tick(*app, fg, memory);
    }
    void break_writes(const char* table) {
        auto ok = state()->store->exec(fmt::format(
            "CREATE TEMP TRIGGER break_{0} BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, 'disk is full'); END", table));
        ASSERT_TRUE(ok) << ok.error().text();
    }
    void start_focus() { run("timer_start"); }
    void run(const char* command) {
        const auto r = call_command(*app, command);
        ASSERT_TRUE(r.ok) << command << ": " << r.body;
    }
};

}  // namespace

TEST(WatcherForegroundSample, TableOfWindows) {
    struct Case {
        const char* name;
        std::optional<platform::ForegroundWindow> window;
        std::optional<std::string> address;
        bool readable;
        // expected
        std::optional<std::string> host;
        bool unread, busy, shell, flyout;
        std::optional<std::string> app_name;  // in the activity sample
    };
    const Case cases[] = {
        {"no window", std::nullopt, std::nullopt, true, std::nullopt, false, false, false, false, std::nullopt},
        {"browser, read", window_of("/usr/lib/chromium/chromium"), "https://www.Example.com/a?b", true, "example.com",
         false, false, false, false, "chromium"},
        {"browser, empty bar", window_of("/usr/bin/Chrome.EXE"), "", true, std::nullopt, true, false, false, false,
         "Chrome"},
        {"browser, no reader", window_of("/usr/lib/firefox-esr/firefox-esr"), "https://example.com", false,
         std::nullopt, true, false, false, false, "firefox-esr"},
        {"browser full screen is not busy", window_of("/usr/bin/vivaldi-bin", "normal", true), "example.org", true,
         "example.org", false, false, false, false, "vivaldi-bin"},
        {"game full screen", window_of("/usr/games/game", "normal", true), std::nullopt, true, std::nullopt, false,
         true, false, false, "game"},
        {"our own window full screen", window_of("/opt/orvane/orvane-app", "normal", true), std::nullopt, true,
         std::nullopt, false, false, false, false, "orvane-app"},
        {"panel", window_of("/usr/bin/xfce4-panel", "dock"), std::nullopt, true, std::nullopt, false, false, true,
         true, std::nullopt},
        {"desktop", window_of("/usr/bin/pcmanfm", "desktop"), std::nullopt, true, std::nullopt, false, false, true,
         false, std::nullopt},
        {"menu", window_of("/usr/bin/gedit", "popup_menu"), std::nullopt, true, std::nullopt, false, false, true,
         true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedForeground fg;
        fg.window = c.window;
        fg.address = c.address;
        fg.idle = 7;
        const ForegroundSnapshot s = sample_foreground(fg, c.readable);
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.address_unread, c.unread);
        EXPECT_EQ(s.user_busy, c.busy);
        EXPECT_EQ(s.shell, c.shell);
        EXPECT_EQ(s.flyout, c.flyout);
        EXPECT_EQ(s.idle_secs, 7u);
        const core::ActivitySample a = make_activity_sample(s, core::ActivityRunning{3});
        EXPECT_EQ(a.app_name, c.app_name);
        EXPECT_EQ(a.exe_path.has_value(), c.app_name.has_value());
        EXPECT_EQ(a.url_host, c.host);
        EXPECT_EQ(a.busy, c.busy);
        EXPECT_EQ(a.context, core::ActivityContext(core::ActivityRunning{3}));
        // The address is asked only of browsers, and only with a reader.
        const bool browser = c.window && is_browser(c.window->exe_stem);
        EXPECT_EQ(fg.address_asked, browser && c.readable ? 1 : 0);
    }
}

TEST(WatcherForegroundSample, BrowserStems) {
    for (const char* stem : {"chrome", "Chrome", "CHROMIUM", "firefox", "firefox-esr", "firefox-bin", "vivaldi-bin",
                             "msedge", "brave", "opera", "browser"})
        EXPECT_TRUE(is_browser(stem)) << stem;
    for (const char* stem : {"", "chrome-sandbox", "firefoxx", "code", "gedit"}) EXPECT_FALSE(is_browser(stem)) << stem;
}

TEST(WatcherWarningThrottle, PerTargetAndOneBeep) {
    reset_warning_throttle();
    const core::UtcTime t0 = utc("2026-03-02T09:00:00Z");
    EXPECT_FALSE(warning_throttled("game", t0));
    EXPECT_TRUE(warning_throttled("game", core::add_secs(t0, 299)));
    EXPECT_FALSE(warning_throttled("other", core::add_secs(t0, 10)));  // targets apart
    EXPECT_FALSE(warning_throttled("game", core::add_secs(t0, 300)));  // the entry lived 300 s
    // A time before the entry (the clock went back) drops it rather than silencing for ever.
    EXPECT_FALSE(warning_throttled("other", t0));
    // A shown system warning sets the beep; a sound within 300 s stays silent.
    note_warning(kBeepKey, t0);
    EXPECT_TRUE(warning_throttled(kBeepKey, core::add_secs(t0, 10)));
    reset_warning_throttle();
}

TEST(WatcherWarningText, TwoTextsRussianWhenTheTableLacksEnglish) {
    EXPECT_EQ(warning_text(false, "game", 5), "game — вернись к работе, 5 с до оверлея");
    EXPECT_EQ(warning_text(false, "game", 0), "game заблокирован во время сессии");
    const std::string en = warning_text(true, "game", 5);
    EXPECT_NE(en.find("game"), std::string::npos);
    EXPECT_NE(en.find('5'), std::string::npos);
    EXPECT_EQ(en.find('{'), std::string::npos);
}

TEST(WatcherTrace, LineFormat) {
    core::ActivitySample s;
    s.exe_path = "/usr/lib/chromium/chromium";
    s.address_unread = true;
    const std::vector<core::EnforcementAction> actions{core::warn_action("chromium", 2), core::sound_action()};
    EXPECT_EQ(trace_line(utc("2026-03-02T09:05:07Z"), true, s, actions),
              "[trace 09:05:07] сессия=true окно=chromium сайт=адрес не прочитан fullscreen=false → [warn, sound]\n");
    core::ActivitySample none;
    EXPECT_EQ(trace_line(utc("2026-03-02T23:00:00Z"), false, none, {}),
              "[trace 23:00:00] сессия=false окно=— сайт=— fullscreen=false → []\n");
    none.url_host = "example.com";
    none.busy = true;
    EXPECT_EQ(trace_line(utc("2026-03-02T23:00:00Z"), false, none, {}),
              "[trace 23:00:00] сессия=false окно=— сайт=example.com fullscreen=true → []\n");
}

TEST(Watcher, ForbiddenProgramInFocusWarnsShowsAndRecordsOnce) {
    WatcherApp t;
    ASSERT_TRUE(t.windows.exists("overlay"));
    ASSERT_FALSE(t.windows.visible("overlay"));
    t.start_focus();
    t.fg.window = window_of("/usr/games/game");
    for (int i = 0; i < 5; ++i) t.tick();
    EXPECT_TRUE(t.windows.visible("overlay"));
    EXPECT_EQ(t.count("SELECT count(*) FROM violations WHERE kind = 'app' AND target = '/usr/games/game' AND "
                      "action_taken = 'returned' AND penalty_xp = 5 AND segment_id IS NULL"),
              1);
    EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE amount = -5 AND reason = 'violation' AND ref_id IS NULL"),
              1);
    // Our own window in front keeps the overlay up; the session's end takes it down.
    t.fg.window = window_of("/opt/orvane/orvane-app");
    t.tick();
    EXPECT_TRUE(t.windows.visible("overlay"));
    t.run("timer_stop");
    t.tick();
    EXPECT_FALSE(t.windows.visible("overlay"));
    EXPECT_EQ(t.count("SELECT count(*) FROM violations"), 1);
}

TEST(Watcher, BusyViolationCarriesSoundAndAFailedInsertStopsTheRest) {
    WatcherApp t;
    t.start_focus();
    t.fg.window = window_of("/usr/games/game", "normal", true);
    for (int i = 0; i < 4; ++i) t.tick();
    EXPECT_EQ(t.count("SELECT count(*) FROM violations WHERE action_taken = 'sound'"), 1);

    // The violation row stays when its experience fails: two statements, not one transaction.
    WatcherApp u;
    u.start_focus();
    u.break_writes("xp_events");
    u.fg.window = window_of("/usr/games/game");
    for (int i = 0; i < 4; ++i) u.tick();
    EXPECT_EQ(u.count("SELECT count(*) FROM violations"), 1);
    EXPECT_EQ(u.count("SELECT count(*) FROM xp_events WHERE reason = 'violation'"), 0);
}

TEST(Watcher, ActivityIntervalsCutBySegmentAndExit) {
    WatcherApp t;
    t.fg.window = window_of("/usr/bin/gedit");
    for (int i = 0; i < 3; ++i) t.tick();
    // An unchanged foreground stores nothing yet.
    EXPECT_EQ(t.count("SELECT count(*) FROM activity_intervals"), 0);
    t.fg.window = window_of("/usr/bin/code");
    t.tick();
    EXPECT_EQ(t.count("SELECT count(*) FROM activity_intervals WHERE app_name = 'gedit' AND exe_path = '/usr/bin/gedit'"),
              1);
    // A shell surface leaves no program.
    t.fg.window = window_of("/usr/bin/xfce4-panel", "dock");
    t.tick();
    t.tick();
    flush_activity(*t.app);
    EXPECT_EQ(t.count("SELECT count(*) FROM activity_intervals WHERE exe_path IS NULL AND app_name IS NULL"), 1);
    EXPECT_FALSE(t.state()->activity.open.has_value());
}

TEST(Watcher, LongHoldFollowsTheKey) {
    WatcherApp t;
    const std::string today = core::format_date(day_of(t.clock.now_utc()));
    ASSERT_TRUE(storage::set_setting(*t.state()->store, "long_hold_date", today));
    t.tick();
    EXPECT_EQ(t.state()->machine.hold, core::Duration::from_secs(900));
    ASSERT_TRUE(storage::set_setting(*t.state()->store, "long_hold_date", "2000-01-01"));
    t.tick();
    EXPECT_EQ(t.state()->machine.hold, core::Duration::from_secs(300));
}

TEST(Watcher, StopWaitsForTheRunningTickAndEndsTheThread) {
    WatcherApp t;
    ASSERT_TRUE(start_watcher(*t.app, t.fg));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto before = std::chrono::steady_clock::now();
    stop_watcher(*t.app);
    // Stopping never waits out the second's sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    stop_watcher(*t.app);  // a second stop is harmless
}

TEST(WatcherSleep, WholeSecondsFromTheLastTickNeverBackwards) {
    const core::UtcTime t0 = utc("2026-03-02T09:00:00Z");
    struct Case {
        std::optional<core::UtcTime> previous;
        core::UtcTime now;
        bool slept;
    } cases[] = {
        {std::nullopt, t0, false},                                 // the first tick
        {t0, core::add_secs(t0, 119), false},                      // 119 s is no sleep
        {t0, core::add_secs(t0, 120), true},                       // 120 s is
        {t0, core::UtcTime{t0.secs + 119, 999'999'999}, false},    // whole seconds only
        {core::add_secs(t0, 600), t0, false},                      // a clock that went back
    };
    for (const auto& c : cases) EXPECT_EQ(slept_since(c.previous, c.now), c.slept) << c.now.secs - t0.secs;
}

TEST(WatcherSleep, MarkNamesTheGapClosedKindOrTheEndedSession) {
    core::TimerSnapshot waiting;
    waiting.active = true;
    waiting.awaiting = core::SegmentKind::focus;
    core::SegmentClosed gap;
    gap.outcome = core::SegmentOutcome::system_sleep;
    gap.kind = core::SegmentKind::break_short;
    core::SegmentClosed done;
    const core::TimerEvents ended{core::SessionEnded{}};

    auto mark = sleep_mark(core::TimerEvents{done, gap}, false, core::TimerSnapshot{});
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->gap_closed, core::SegmentKind::break_short);
    mark = sleep_mark(ended, true, waiting);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->session_ended);
    EXPECT_FALSE(sleep_mark(ended, false, waiting));                 // no sleep
    EXPECT_FALSE(sleep_mark(ended, true, core::TimerSnapshot{}));    // nothing was waiting
    EXPECT_FALSE(sleep_mark(core::TimerEvents{done}, true, waiting)); // nothing ended
    EXPECT_FALSE(sleep_mark(core::TimerEvents{}, true, waiting));
}

// A tick that only moves the clock on is marked so a hidden window may keep just the latest; a
// tick that changes the state is not, so no hidden page misses a change.
TEST(Watcher, OnlyTicksThatMoveTheClockAreMarkedClockOnly) {
    WatcherApp t;
    orvane::app::testing::RecordedEvents seen;
    t.app->events().attach(&seen);
    auto marks = [&] {
        std::lock_guard lock(seen.mu);
        std::vector<bool> out;
        for (const auto& e : seen.events)
            if (e.name == "timer:snapshot") out.push_back(e.clock_only);
        seen.events.clear();
        return out;
    };
    t.tick();
    t.tick();
    EXPECT_EQ(marks(), (std::vector<bool>{false, true}));  // the first tick has none before it
    t.start_focus();
    marks();
    t.tick();  // the first tick of the focus: the state changed since the last tick
    t.tick();
    t.tick();
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, true}));
    t.run("timer_pause");
    marks();
    t.tick();
    t.tick();
    EXPECT_EQ(marks(), (std::vector<bool>{false, true}));
    t.app->events().detach(&seen);
}
