// The mini window's commands and steps, the tray, the shell's language and the window events,
// over fake windows, tray and loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/shell/tray.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/windows/handover.hpp"
#include "app/windows/mini.hpp"
#include "app/windows/titles.hpp"
#include "platform/fake/fake_shell.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

struct Events : platform::EventListener {
    std::vector<platform::Event> seen;
    void deliver(const platform::Event& e) override { seen.push_back(e); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : seen) out.push_back(e.window.empty() ? e.name : e.name + ">" + e.window);
        return out;
    }
};

struct Shell : ::testing::Test {
    platform::FakeClock clock;
    platform::FakeLocale locale;
    platform::FakeWindows windows;
    platform::FakeTray tray;
    platform::FakeLoop loop;
    Events events;
    std::filesystem::path dir = testing::temp_dir("shell");
    testing::ConfigHomeInside config_home{dir / "config"};
    std::unique_ptr<App> app;

    void start(bool with_windows = true) {
        app = std::make_unique<App>(testing::test_context(),
                                    Services{&clock, &locale, with_windows ? &windows : nullptr, &loop, &tray},
                                    dir / "app.orvane");
        auto ok = run_setup(*app);
        ASSERT_TRUE(ok.has_value()) << ok.error();
        app->events().attach(&events);
    }
    void SetUp() override { start(); }
    ~Shell() override {
        if (app) app->events().detach(&events);
        app.reset();
        std::filesystem::remove_all(dir);
    }
    platform::Reply call(std::string window, std::string command, std::string args = "{}") {
        return testing::call_command(*app, testing::command_request(std::move(command), std::move(args), std::move(window)));
    }
    void set(std::string_view key, std::string_view value) {
        StateGuard s = lock_state(*app->state());
        ASSERT_TRUE(storage::set_setting(*s->store, key, value).has_value());
    }
    std::optional<std::string> setting(std::string_view key) {
        StateGuard s = lock_state(*app->state());
        return storage::get_setting(*s->store, key).value();
    }
    size_t pending_notices() {
        StateGuard s = lock_state(*app->state());
        return s->pending_notices.size();
    }
    // The window log from here on.
    size_t mark() const { return windows.log().size(); }
    std::vector<std::string> log_since(size_t at) const {
        auto log = windows.log();
        return {log.begin() + static_cast<long>(at), log.end()};
    }
    platform::WindowEvent close(std::string label) { return {std::move(label), platform::WindowEventKind::close_requested}; }
};

TEST_F(Shell, SetUpLeavesOnlyMainVisibleAndBuildsTheTray) {
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(true));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(false));
    EXPECT_EQ(windows.is_visible("overlay"), std::optional<bool>(false));
    ASSERT_TRUE(tray.built());
    ASSERT_EQ(tray.content().items.size(), 2u);
    EXPECT_EQ(tray.content().id, "main");
    EXPECT_EQ(tray.content().items[0].id, "show");
    EXPECT_EQ(tray.content().items[1].id, "quit");
}

// A start that fails after the windows are made (a database that is not this program's, a tray
// that cannot be made) reports with no window shown behind the report; a start that succeeds
// shows main only once everything else is in place.
TEST(ShellSetUp, AFailedStartShowsNoWindow) {
    struct Case {
        const char* what;
        bool foreign_db;
        bool tray_fails;
    } cases[] = {{"foreign guest.db", true, false}, {"no tray", false, true}, {"a good start", false, false}};
    for (const Case& c : cases) {
        platform::FakeClock clock;
        platform::FakeLocale locale;
        platform::FakeWindows windows;
        platform::FakeTray tray;
        platform::FakeLoop loop;
        const std::filesystem::path dir = testing::temp_dir("setup");
        const testing::ConfigHomeInside config_home{dir / "config"};
        if (c.foreign_db) {
            std::filesystem::create_directories(dir / "app.orvane");
            std::ofstream(dir / "app.orvane" / "guest.db") << std::string(4096, 'x');
        }
        if (c.tray_fails) tray.fail_build = "no tray here";
        {
            App app(testing::test_context(), Services{&clock, &locale, &windows, &loop, &tray}, dir / "app.orvane");
            const auto ok = run_setup(app);
            EXPECT_EQ(ok.has_value(), !c.foreign_db && !c.tray_fails) << c.what;
            const auto log = windows.log();
            const bool failed = !ok.has_value();
            EXPECT_TRUE(windows.exists("main")) << c.what;  // made early, for its page to load
            EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(!failed)) << c.what;
            EXPECT_EQ(std::count(log.begin(), log.end(), "show main"), failed ? 0 : 1) << c.what;
            for (const char* hidden : {"mini", "overlay"})
                EXPECT_EQ(windows.is_visible(hidden), std::optional<bool>(false)) << c.what << " " << hidden;
            if (!failed) {
                // Shown after the tray, the last step that can fail before it.
                EXPECT_TRUE(tray.built());
                EXPECT_EQ(log.back(), "focus main") << c.what;
            }
        }
        std::filesystem::remove_all(dir);
    }
}

TEST_F(Shell, MiniSizesFollowTheCommands) {
    struct Case {
        std::string command, args;
        platform::LogicalSize size;
        bool focused;
    } cases[] = {
        {"mini_expand", R"({"open":true})", kMiniParkingSize, true},
        {"mini_expand", R"({"open":false})", kMiniClockSize, false},
        {"mini_fit", R"({"breath":true})", kMiniBreathSize, false},
        {"mini_fit", R"({"breath":false})", kMiniClockSize, false},
    };
    for (const Case& c : cases) {
        const size_t at = mark();
        const auto r = call("mini", c.command, c.args);
        EXPECT_TRUE(r.ok) << c.command << r.body;
        EXPECT_EQ(r.body, "null");
        EXPECT_EQ(windows.size("mini"), std::optional(c.size)) << c.command << c.args;
        const auto log = log_since(at);
        EXPECT_EQ(std::find(log.begin(), log.end(), "focus mini") != log.end(), c.focused) << c.command << c.args;
    }
    EXPECT_EQ(kMiniClockSize, (platform::LogicalSize{266, 48}));
    EXPECT_EQ(kMiniParkingSize, (platform::LogicalSize{266, 92}));
    EXPECT_EQ(kMiniBreathSize, (platform::LogicalSize{300, 56}));
}

TEST_F(Shell, AFailedResizeIsAnsweredInTheLanguage) {
    windows.fail_size("mini", "no screen");
    EXPECT_EQ(call("mini", "mini_fit", R"({"breath":true})").body, "не удалось изменить размер плашки: no screen");
    app->set_english(true);
    windows.fail_size("mini", "no screen");
    EXPECT_EQ(call("mini", "mini_expand", R"({"open":true})").body, "could not resize the mini timer: no screen");
}

TEST_F(Shell, MiniCommandsWithoutAMiniWindowAnswerNull) {
    app->events().detach(&events);
    app.reset();
    start(false);
    for (auto [cmd, args] : {std::pair{"mini_expand", R"({"open":true})"}, {"mini_fit", R"({"breath":true})"}}) {
        const auto r = call("mini", cmd, args);
        EXPECT_TRUE(r.ok) << cmd;
        EXPECT_EQ(r.body, "null");
    }
}

TEST_F(Shell, MiniAndOverlayAreBuiltOnlyWhenFirstUsed) {
    EXPECT_TRUE(windows.is_built("main"));
    for (const char* label : {"mini", "overlay"}) {
        EXPECT_TRUE(windows.exists(label)) << label;
        EXPECT_FALSE(windows.is_built(label)) << label;
        EXPECT_EQ(windows.is_visible(label), std::optional<bool>(false)) << label;
    }
    ASSERT_TRUE(call("main", "mini_breath").ok);
    EXPECT_TRUE(windows.is_built("mini"));
    EXPECT_FALSE(windows.is_built("overlay"));
}

TEST_F(Shell, BreathingMovesBetweenMiniAndMain) {
    ASSERT_TRUE(call("main", "mini_breath").ok);
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(false));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(true));
    EXPECT_TRUE(windows.on_top("mini"));
    EXPECT_EQ(windows.size("mini"), std::optional(kMiniBreathSize));
    EXPECT_EQ(events.names(), (std::vector<std::string>{"mini:shown"}));

    events.seen.clear();
    const size_t at = mark();
    ASSERT_TRUE(call("mini", "mini_breath_open").ok);
    EXPECT_EQ(log_since(at), (std::vector<std::string>{"unminimize main", "show main", "focus main", "hide mini"}));
    EXPECT_EQ(events.names(), (std::vector<std::string>{"mini:hidden", "breath:expand>main"}));
}

TEST_F(Shell, MainToMiniDependsOnTheMainWindow) {
    main_to_mini(*app);  // visible, not minimised
    EXPECT_EQ(windows.is_minimized("main"), std::optional<bool>(true));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(true));
    windows.hide("mini");
    size_t at = mark();
    main_to_mini(*app);  // already minimised: only the mini window
    EXPECT_EQ(log_since(at), (std::vector<std::string>{"show mini", "on_top mini"}));
    windows.hide("main");
    events.seen.clear();
    at = mark();
    main_to_mini(*app);
    EXPECT_TRUE(log_since(at).empty());
    EXPECT_TRUE(events.seen.empty());
}

TEST_F(Shell, ClosingMainHidesItAndGivesTheTrayHintOnce) {
    set("mini_on_close", "on");
    handle_window_event(*app, close("main"));
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(false));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(true));
    EXPECT_EQ(events.names(), (std::vector<std::string>{"mini:shown"}));
    EXPECT_EQ(setting("tray_hint_shown"), "1");
    {
        StateGuard s = lock_state(*app->state());
        ASSERT_EQ(s->pending_notices.size(), 1u);
        EXPECT_EQ(s->pending_notices[0].kind, "tray");
        EXPECT_TRUE(s->pending_notices[0].urgent);
        EXPECT_EQ(s->pending_notices[0].title, "Лурвен идёт в трее");
        EXPECT_EQ(s->pending_notices[0].body, "Таймер на плашке, наблюдатель работает; окно — из трея");
    }
    windows.show("main");
    handle_window_event(*app, close("main"));
    EXPECT_EQ(pending_notices(), 1u);
}

TEST_F(Shell, ClosingMainWithoutMiniOnCloseUsesTheOtherHint) {
    app->set_english(true);
    {
        StateGuard s = lock_state(*app->state());
        s->english = true;
    }
    handle_window_event(*app, close("main"));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(false));
    EXPECT_TRUE(events.seen.empty());
    StateGuard s = lock_state(*app->state());
    ASSERT_EQ(s->pending_notices.size(), 1u);
    EXPECT_EQ(s->pending_notices[0].body, "The timer and the watcher are running; the window opens from the tray");
}

TEST_F(Shell, MiniCloseAndMainFocus) {
    mini_show(*app);
    events.seen.clear();
    handle_window_event(*app, close("mini"));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(false));
    EXPECT_TRUE(events.seen.empty());  // no mini:hidden for the close button

    handle_window_event(*app, {"main", platform::WindowEventKind::focused});
    EXPECT_TRUE(events.seen.empty());
    mini_show(*app);
    events.seen.clear();
    handle_window_event(*app, {"main", platform::WindowEventKind::focused});
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(false));
    EXPECT_EQ(events.names(), (std::vector<std::string>{"mini:hidden"}));

    // The overlay's close is stopped and only hides it until enforcement says more.
    windows.show("overlay");
    handle_window_event(*app, close("overlay"));
    EXPECT_EQ(windows.is_visible("overlay"), std::optional<bool>(false));
    EXPECT_EQ(pending_notices(), 0u);
}

TEST_F(Shell, TheLanguageRelabelsTrayAndTitles) {
    apply_shell_language(*app, true);
    EXPECT_EQ(tray.content().items[0].text, "Open");
    EXPECT_EQ(tray.content().items[1].text, "Quit");
    EXPECT_EQ(tray.content().tooltip, "Lurven");
    for (std::string label : {"main", "mini", "overlay"}) EXPECT_EQ(windows.title(label), "Lurven");
    apply_shell_language(*app, false);
    EXPECT_EQ(tray.content().items[0].text, "Открыть");
    EXPECT_EQ(tray.content().items[1].text, "Выход");
    EXPECT_EQ(tray.content().tooltip, "Лурвен");
    for (std::string label : {"main", "mini", "overlay"}) EXPECT_EQ(windows.title(label), "Лурвен");
}

TEST_F(Shell, TrayMenuShowsMainOrQuitsWithZero) {
    windows.hide("main");
    mini_show(*app);
    on_tray_menu_event(*app, "elsewhere");
    EXPECT_FALSE(loop.quit_code().has_value());
    on_tray_menu_event(*app, "show");
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(true));
    EXPECT_EQ(windows.is_visible("mini"), std::optional<bool>(false));
    on_tray_menu_event(*app, "quit");
    EXPECT_EQ(loop.quit_code(), std::optional<int>(0));
}

TEST_F(Shell, TheExitRoutineRunsOnceWhoeverAsksFirst) {
    ShellHandler shell(*app);
    shell.exit_requested();
    on_tray_menu_event(*app, "quit");
    shell.exit_requested();
    EXPECT_EQ(loop.quits(), 1);
}

TEST_F(Shell, ATimerOpenGoesToMainAndBringsItForwardOnTheLoop) {
    windows.hide("main");
    opened_for_break().store(false);
    emit_timer_open(*app, Json{{"phase", "break_short"}});
    EXPECT_TRUE(opened_for_break().exchange(false));
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].name, "timer:open");
    EXPECT_EQ(events.seen[0].window, "main");
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(false));  // not before the loop runs it
    loop.run_posted();
    EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(true));
}

TEST_F(Shell, ATrayThatCannotBeBuiltEndsTheSetUp) {
    app->events().detach(&events);
    app.reset();
    tray.fail_build = "no icon";
    app = std::make_unique<App>(testing::test_context(), Services{&clock, &locale, &windows, &loop, &tray},
                                dir / "app.orvane");
    auto ok = run_setup(*app);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error(), "no icon");
}

}  // namespace
}  // namespace orvane::app
