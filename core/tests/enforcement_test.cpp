#include <gtest/gtest.h>

#include "core/enforcement.hpp"

using namespace orvane::core;

namespace {

using Patterns = std::vector<std::string>;
constexpr UtcTime kStart{1'767'323'000, 0};
UtcTime at(int64_t secs) { return add_secs(kStart, secs); }

ActivitySample program(const char* exe, bool busy = false) {
    ActivitySample s;
    s.exe_path = exe;
    s.busy = busy;
    return s;
}

ActivitySample browser(const char* host) {
    ActivitySample s = program("/usr/bin/firefox");
    if (host) s.url_host = host;
    s.address_unread = host == nullptr;
    return s;
}

const ActivitySample kOverlay = program("/usr/bin/orvane-app");

// The actions' names joined by spaces, as the trace lines show them.
std::string names(const std::vector<EnforcementAction>& actions) {
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty()) out += ' ';
        out += enforcement_action_name(a.kind);
    }
    return out;
}

struct Tick {
    int64_t second;
    ActivitySample sample;
    const char* expect;
};

struct Runner {
    EnforcementState state;
    RuleSet rules = compile_rules(Patterns{"work.test"}, Patterns{"editor"});
    bool use_break = false;

    std::string tick(int64_t second, const ActivitySample& s, bool active = true) {
        return names(enforcement_round(state, at(second), active, s, rules, use_break));
    }
    void run(std::initializer_list<Tick> ticks) {
        for (const auto& t : ticks) EXPECT_EQ(tick(t.second, t.sample), t.expect) << "second " << t.second;
    }
    // The same sample every second from `from` to `to`, each answering nothing.
    void quiet(int64_t from, int64_t to, const ActivitySample& s) {
        for (int64_t i = from; i <= to; ++i) ASSERT_EQ(tick(i, s), "") << "second " << i;
    }
};

const ActivitySample kGame = program("C:\\Games\\Game.exe");

}  // namespace

TEST(Enforcement, GraceShowAndRecordEverySixtySeconds) {
    Runner r{new_enforcement_state(2, false)};
    auto warn = enforcement_round(r.state, at(0), true, kGame, r.rules, false);
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0], warn_action("Game", 2));
    EXPECT_EQ(r.tick(1, kGame), "");
    auto confirmed = enforcement_round(r.state, at(2), true, kGame, r.rules, false);
    EXPECT_EQ(confirmed, (std::vector{show_action("Game"), record_action({TargetKind::app, "C:\\Games\\Game.exe"})}));
    r.quiet(3, 61, kGame);
    EXPECT_EQ(r.tick(62, kGame), "record");
    EXPECT_TRUE(active_enforcement_state(r.state));
}

TEST(Enforcement, ZeroGraceConfirmsOnTheSecondTick) {
    Runner r{new_enforcement_state(0, false)};
    r.run({{0, kGame, "warn"}, {1, kGame, "show record"}, {2, kGame, ""}});
}

TEST(Enforcement, BusyUserGetsOneSoundThenRecordsThenTheOverlay) {
    Runner r{new_enforcement_state(2, false)};
    const ActivitySample busy = program("C:\\Games\\Game.exe", true);
    r.run({{0, busy, "warn"}, {1, busy, ""}, {2, busy, "sound record"}});
    EXPECT_TRUE(r.state.busy);
    r.quiet(3, 61, busy);
    r.run({{62, busy, "record"}, {63, kGame, "show"}, {64, kGame, ""}});
    EXPECT_FALSE(r.state.busy);
}

TEST(Enforcement, SwitchingTargetsHidesAndThrottlesPerText) {
    Runner r{new_enforcement_state(2, false)};
    r.run({
        {0, browser("a.test"), "warn"},
        {2, browser("a.test"), "show record"},
        {3, browser("b.test"), "hide warn"},
        {5, browser("b.test"), "show record"},
        {6, browser("a.test"), "hide warn"},
        {7, browser("a.test"), ""},
        {8, browser("a.test"), "show"},  // recorded at second 2: not again yet
    });
    r.quiet(9, 61, browser("a.test"));
    r.run({{62, browser("a.test"), "record"}});
}

TEST(Enforcement, RecordThrottleIsKeyedByTextAlone) {
    Runner r{new_enforcement_state(0, false)};
    r.rules = compile_rules_enabled(Patterns{"game.test"}, Patterns{"game.test"});
    r.run({{0, browser("game.test"), "warn"}, {1, browser("game.test"), "show record"}});
    r.run({{2, program("game.test"), "hide warn"}, {3, program("game.test"), "show"}});
}

TEST(Enforcement, OverlayFocusKeepsItUpUntilAllowed) {
    Runner r{new_enforcement_state(0, false)};
    r.run({{0, kGame, "warn"}, {1, kGame, "show record"}});
    ActivitySample no_window;
    r.run({{2, kOverlay, ""}, {3, no_window, ""}, {4, program("C:\\Apps\\Lurven.exe"), ""}});
    EXPECT_EQ(r.state.target, (ActivityTarget{TargetKind::app, "C:\\Games\\Game.exe"}));
    ASSERT_EQ(grant_timed_pass(r.rules, *r.state.target, 600, at(5), at(3600)), 600);
    r.run({{5, kOverlay, "hide"}, {6, kOverlay, ""}});
    EXPECT_FALSE(r.state.target);
    EXPECT_FALSE(active_enforcement_state(r.state));
    // While the pass runs, the program itself is allowed too.
    r.run({{7, kGame, ""}});
}

TEST(Enforcement, ResetsAnswerHideOnlyWhenTheOverlayWasUp) {
    struct Case {
        const char* name;
        ActivitySample sample;
        bool active;
    } cases[] = {
        {"inactive", kGame, false},
        {"allowed program", program("/usr/bin/editor"), true},
        {"allowed site", browser("docs.work.test"), true},
        {"shell program", program("C:\\Windows\\explorer.exe"), true},
        {"unreadable address under skip", browser(nullptr), true},
    };
    for (const auto& c : cases) {
        for (bool overlay_up : {false, true}) {
            Runner r{new_enforcement_state(0, false)};
            r.run({{0, browser("blocked.test"), "warn"}});
            if (overlay_up) r.run({{1, browser("blocked.test"), "show record"}});
            EXPECT_EQ(r.tick(2, c.sample, c.active), overlay_up ? "hide" : "") << c.name;
            EXPECT_FALSE(r.state.target) << c.name;
            EXPECT_FALSE(r.state.overlay_shown) << c.name;
            EXPECT_EQ(r.tick(3, c.sample, c.active), "") << c.name;
        }
    }
    // A sample without a program resets unless the overlay has the focus.
    Runner r{new_enforcement_state(0, false)};
    r.run({{0, kGame, "warn"}, {1, ActivitySample{}, ""}});
    EXPECT_FALSE(r.state.target);
}

TEST(Enforcement, UnreadableAddressIsJudgedAsTheBrowser) {
    // Under "block".
    Runner block{new_enforcement_state(0, true)};
    auto warn = enforcement_round(block.state, at(0), true, browser(nullptr), block.rules, false);
    EXPECT_EQ(warn, std::vector{warn_action("firefox", 0)});
    // Always when the break set is consulted, even under "skip".
    Runner in_break{new_enforcement_state(0, false)};
    in_break.use_break = true;
    install_rules(in_break.rules, Patterns{"news.test"}, Patterns{});
    in_break.run({{0, browser(nullptr), "warn"}, {1, browser(nullptr), "show record"}, {2, browser("news.test"), "hide"}});
    // A readable address is judged as the site, not the browser.
    in_break.run({{3, browser("work.test"), "warn"}});
    EXPECT_EQ(in_break.state.target, (ActivityTarget{TargetKind::site, "work.test"}));
}

TEST(Enforcement, ClearedRecordsRecordAtOnce) {
    Runner r{new_enforcement_state(0, false)};
    r.run({{0, kGame, "warn"}, {1, kGame, "show record"}, {2, kGame, ""}});
    clear_enforcement_targets(r.state);
    EXPECT_TRUE(r.state.recorded.empty());
    r.run({{3, kGame, "record"}, {4, kGame, ""}});
}

TEST(Enforcement, OldRecordsArePrunedWhenOneIsAdded) {
    Runner r{new_enforcement_state(0, false)};
    r.run({{0, browser("a.test"), "warn"}, {1, browser("a.test"), "show record"}});
    r.run({{70, browser("b.test"), "hide warn"}, {71, browser("b.test"), "show record"}});
    EXPECT_EQ(r.state.recorded.size(), 1u);
    EXPECT_EQ(r.state.recorded.count("b.test"), 1u);
}

TEST(Enforcement, DismissedOverlayRestartsTheGrace) {
    // What the overlay's close command does to the state.
    Runner r{new_enforcement_state(2, false)};
    r.run({{0, kGame, "warn"}, {2, kGame, "show record"}});
    r.state.overlay_shown = false;
    r.state.confirmed = false;
    r.state.first_seen = at(3);
    r.run({{3, kGame, ""}, {4, kGame, ""}, {5, kGame, "show"}});
}
