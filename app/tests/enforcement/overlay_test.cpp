#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/enforcement/overlay.hpp"
#include "app/enforcement/overlay_commands.hpp"
#include "app/shell/tray.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/timer.hpp"
#include "platform/fake/fake_shell.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;

namespace {

struct Events : platform::EventListener {
    std::vector<platform::Event> seen;
    void deliver(const platform::Event& e) override { seen.push_back(e); }
};

platform::ForegroundWindow window(uint64_t handle, std::string exe = "/usr/bin/game", std::string cls = "Game") {
    platform::ForegroundWindow w;
    w.exe_path = std::move(exe);
    w.window_class = std::move(cls);
    w.handle = handle;
    w.pid = 4242;
    return w;
}

// An application over fakes whose window closures wait on the loop until the test runs them.
struct OverlayApp : TestApp {
    platform::FakeLoop loop;
    platform::FakeOverlayDesk desk;
    Events events;
    OverlayApp() : TestApp(false) {
        Services services = app->services();
        services.loop = &loop;
        services.overlay = &desk;
        app = std::make_unique<App>(orvane::app::testing::test_context(), services, dir / "app.orvane");
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        loop.run_posted();
        app->events().attach(&events);
        hide_overlay(*app);  // an even generation to start from, whatever an earlier test left
        loop.run_posted();
        desk.clear_log();
        windows.hide("overlay");
    }
    ~OverlayApp() { app->events().detach(&events); }
    StateGuard state() { return lock_state(*app->state()); }
    // The enforcement state as it stands once the watcher decided to show the overlay.
    void want_overlay(bool session = true, bool target = true, bool shown = true) {
        StateGuard s = state();
        s->machine.session_active = session;
        if (target) s->enforcement.target = core::ActivityTarget{core::TargetKind::app, "/usr/bin/game"};
        s->enforcement.confirmed = true;
        s->enforcement.busy = true;
        s->enforcement.overlay_shown = shown;
    }
    void show(std::string target = "game") { show_overlay(*app, OverlayContext{std::move(target), std::nullopt}); }
    // Shown, its closures run and the desktop's record emptied.
    void shown() {
        show();
        loop.run_posted();
        loop.run_posted();
        desk.clear_log();
    }
};

TEST(EnforcementOverlay, GenerationRoundsDownToEvenThenSteps) {
    OverlayApp t;
    const uint64_t base = overlay_generation().load();
    ASSERT_EQ(base % 2, 0u);
    t.want_overlay();
    t.show();
    EXPECT_EQ(overlay_generation().load(), base + 3);
    t.show();
    EXPECT_EQ(overlay_generation().load(), base + 5);
    hide_overlay(*t.app);
    EXPECT_EQ(overlay_generation().load(), base + 6);
    // Hiding a hidden overlay still moves it on, so a late closure of the last show stays dead.
    hide_overlay(*t.app);
    EXPECT_EQ(overlay_generation().load(), base + 8);
    close_overlay(*t.app);
    EXPECT_EQ(overlay_generation().load(), base + 10);
}

TEST(EnforcementOverlay, ShowTakesTheForegroundOnceForTheLatestShowOnly) {
    OverlayApp t;
    t.want_overlay();
    t.desk.set_foreground(window(42));
    t.desk.set_monitor(platform::ScreenRect{1920, 0, 1280, 1024});
    t.show("first");
    t.show("second");
    // overlay:context goes to the overlay alone, before any closure ran.
    std::vector<std::string> contexts;
    for (const auto& e : t.events.seen)
        if (e.name == "overlay:context") contexts.push_back(e.window + " " + e.payload);
    EXPECT_EQ(contexts, (std::vector<std::string>{R"(overlay {"target":"first","task":null})",
                                                  R"(overlay {"target":"second","task":null})"}));
    EXPECT_FALSE(t.windows.visible("overlay"));
    t.loop.run_posted();  // the first show's closure finds a newer generation and does nothing
    t.loop.run_posted();  // the grab the second one asked for
    EXPECT_EQ(t.desk.log(), (std::vector<std::string>{"fit 1920,0 1280x1024", "front", "grab on"}));
    EXPECT_TRUE(t.windows.visible("overlay"));
    EXPECT_TRUE(t.windows.on_top("overlay"));
    EXPECT_TRUE(alt_tab_block());
    EXPECT_EQ(interrupted_window().load(), 42u);
}

TEST(EnforcementOverlay, StillWantedNeedsTheCurrentOddGenerationAndTheEnforcementState) {
    struct Case {
        const char* name;
        bool session, target, shown;
        bool wanted;
    };
    for (const Case& c : {Case{"all there", true, true, true, true}, Case{"no session", false, true, true, false},
                          Case{"no target", true, false, true, false}, Case{"overlay not shown", true, true, false, false}}) {
        OverlayApp t;
        t.want_overlay(c.session, c.target, c.shown);
        t.show();
        const uint64_t g = overlay_generation().load();
        EXPECT_EQ(overlay_still_wanted(*t.app, g), c.wanted) << c.name;
        EXPECT_FALSE(overlay_still_wanted(*t.app, g - 2)) << c.name;
        t.loop.run_posted();
        t.loop.run_posted();
        // Not wanted: the window stays hidden and nothing grabs the keyboard.
        EXPECT_EQ(t.windows.visible("overlay"), c.wanted) << c.name;
        EXPECT_EQ(t.desk.grabbed(), c.wanted) << c.name;
    }
    OverlayApp t;
    t.want_overlay();
    t.show();
    const uint64_t g = overlay_generation().load();
    hide_overlay(*t.app);
    EXPECT_FALSE(overlay_still_wanted(*t.app, g));
    EXPECT_FALSE(overlay_still_wanted(*t.app, g + 1)) << "an even generation";
}

TEST(EnforcementOverlay, OwnWindowInFrontKeepsTheInterruptedWindow) {
    OverlayApp t;
    t.want_overlay();
    t.desk.set_foreground(window(42));
    t.show();
    t.desk.set_foreground(window(7, "/opt/orvane/orvane-app", "Orvane"), true);
    t.show("again");
    EXPECT_EQ(interrupted_window().load(), 42u);
    hide_overlay(*t.app);
    EXPECT_EQ(interrupted_window().load(), 0u) << "a hide forgets it";
}

TEST(EnforcementOverlay, DismissGivesTheForegroundBackAndRestartsTheGrace) {
    for (bool by_window : {false, true}) {
        OverlayApp t;
        t.clock.set(*core::parse_utc("2026-03-02T10:00:00Z"));
        t.want_overlay();
        t.desk.set_foreground(window(42));
        t.shown();
        t.clock.set(*core::parse_utc("2026-03-02T10:05:00Z"));
        if (by_window) {
            handle_window_event(*t.app, platform::WindowEvent{"overlay", platform::WindowEventKind::close_requested});
        } else {
            const platform::Reply r = t.call("overlay", "overlay_dismiss");
            ASSERT_TRUE(r.ok) << r.body;
            EXPECT_EQ(r.body, "null");
        }
        EXPECT_FALSE(t.windows.visible("overlay"));
        EXPECT_EQ(overlay_generation().load() % 2, 0u);
        EXPECT_EQ(interrupted_window().load(), 0u);
        {
            StateGuard s = t.state();
            EXPECT_FALSE(s->enforcement.overlay_shown);
            ASSERT_TRUE(s->enforcement.target.has_value()) << "the same target is still followed";
            EXPECT_EQ(s->enforcement.first_seen.secs, core::parse_utc("2026-03-02T10:05:00Z")->secs);
            EXPECT_FALSE(s->enforcement.confirmed);
            EXPECT_FALSE(s->enforcement.busy);
        }
        t.loop.run_posted();
        EXPECT_EQ(t.desk.log(), (std::vector<std::string>{"grab off", "focus 42"})) << by_window;
        EXPECT_FALSE(alt_tab_block());
    }
}

TEST(EnforcementOverlay, RestoreActsOnlyWhileTheGenerationIsItsOwn) {
    OverlayApp t;
    t.want_overlay();
    t.desk.set_foreground(window(42));
    t.show();
    close_overlay(*t.app);
    t.show();  // shown again before the give-back ran
    t.loop.run_posted();
    for (const std::string& line : t.desk.log()) EXPECT_NE(line, "focus 42");
}

TEST(EnforcementOverlay, HideLeavesTheForegroundAlone) {
    OverlayApp t;
    t.want_overlay();
    t.desk.set_foreground(window(42));
    t.shown();
    hide_overlay(*t.app);
    t.loop.run_posted();
    EXPECT_EQ(t.desk.log(), (std::vector<std::string>{"grab off"}));
    EXPECT_FALSE(t.windows.visible("overlay"));
}

TEST(EnforcementOverlay, ReassertsWhenItLostTheFrontAndAlwaysRetakesTheGrab) {
    for (bool needs : {false, true}) {
        OverlayApp t;
        t.want_overlay();
        t.shown();
        t.desk.set_needs_reassert(needs);
        keep_overlay_on_top(*t.app);
        t.loop.run_posted();
        t.loop.run_posted();
        std::vector<std::string> expected = {"grab on"};
        if (needs) expected.insert(expected.begin(), "front");
        EXPECT_EQ(t.desk.log(), expected) << needs;
        hide_overlay(*t.app);
        t.loop.run_posted();
        t.desk.clear_log();
        keep_overlay_on_top(*t.app);
        t.loop.run_posted();
        EXPECT_TRUE(t.desk.log().empty()) << "a hidden overlay is left alone";
    }
}

TEST(EnforcementOverlay, LossOfFocusReassertsForTheInterruptedProgramOrTheShell) {
    struct Case {
        const char* name;
        platform::ForegroundWindow front;
        bool reasserted;
    };
    platform::ForegroundWindow panel = window(90, "/usr/bin/xfce4-panel", "Xfce4-panel");
    panel.type = "dock";
    const Case cases[] = {
        {"the interrupted window", window(42), true},
        {"another program", window(77, "/usr/bin/editor", "Editor"), false},
        {"a window without a handle", window(0, "/usr/bin/editor", "Editor"), false},
        {"a panel", panel, true},
    };
    for (const Case& c : cases) {
        OverlayApp t;
        t.want_overlay();
        t.desk.set_foreground(window(42));
        t.shown();
        t.desk.set_needs_reassert(true);
        t.desk.set_foreground(c.front);
        handle_window_event(*t.app, platform::WindowEvent{"overlay", platform::WindowEventKind::unfocused});
        t.loop.run_posted();
        t.loop.run_posted();
        const auto log = t.desk.log();
        EXPECT_EQ(!log.empty() && log.front() == "front", c.reasserted) << c.name;
    }
}

TEST(EnforcementOverlay, MissingWindowIsSkipped) {
    OverlayApp t;
    t.want_overlay();
    platform::FakeWindows none;
    Services services = t.app->services();
    services.windows = &none;
    App bare(orvane::app::testing::test_context(), services, t.dir / "bare");
    const uint64_t before = overlay_generation().load();
    show_overlay(bare, OverlayContext{"game", std::nullopt});
    EXPECT_EQ(overlay_generation().load(), before);
    EXPECT_TRUE(t.desk.log().empty());
}

TEST(EnforcementOverlay, KeyBlocks) {
    EXPECT_EQ(start_desktop_shortcuts(), std::unexpected(std::string(kNoDesktopBlock)));
    set_virtual_desktop_block(true);
    EXPECT_TRUE(virtual_desktop_block());
    set_virtual_desktop_block(false);
    EXPECT_FALSE(virtual_desktop_block());
}

}  // namespace

// The overlay's window is made on first use; its first context must find it made, and a focus
// start makes it ahead of the first show.
TEST(EnforcementOverlay, TheWindowIsMadeBeforeItsFirstContextIsSent) {
    struct BuiltAtContext : platform::EventListener {
        platform::FakeWindows* windows = nullptr;
        std::vector<bool> built;
        void deliver(const platform::Event& e) override {
            if (e.name == "overlay:context") built.push_back(windows->is_built("overlay"));
        }
    };
    {
        OverlayApp t;
        platform::WindowSettings overlay;
        overlay.label = "overlay";
        overlay.deferred = true;
        platform::FakeWindows fresh;
        ASSERT_TRUE(fresh.create(overlay));
        Services services = t.app->services();
        services.windows = &fresh;
        App app(orvane::app::testing::test_context(), services, t.dir / "fresh");
        ASSERT_FALSE(fresh.is_built("overlay"));
        BuiltAtContext seen;
        seen.windows = &fresh;
        app.events().attach(&seen);
        t.want_overlay();
        show_overlay(app, OverlayContext{"game", std::nullopt});
        EXPECT_EQ(seen.built, std::vector<bool>{true});
        app.events().detach(&seen);
    }
    OverlayApp t;
    platform::FakeWindows fresh;  // the set-up makes the window table's windows here
    Services services = t.app->services();
    services.windows = &fresh;
    t.app = std::make_unique<App>(orvane::app::testing::test_context(), services, t.dir / "app.orvane");
    ASSERT_TRUE(run_setup(*t.app));
    t.loop.run_posted();
    ASSERT_FALSE(fresh.is_built("overlay"));
    {
        auto s = t.state();
        ASSERT_TRUE(commit_timer_events_from_chain(*t.app, *s, core::machine_start(s->machine, t.clock.now_utc(), std::nullopt),
                                                   t.clock.now_utc()));
    }
    t.loop.run_posted();
    EXPECT_TRUE(fresh.is_built("overlay"));
}
