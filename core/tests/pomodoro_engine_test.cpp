// The tick: planned ends, gaps under both policies, catch-up, the cycle, the chain hold, the
// placement of the custom segment and pending profiles.
#include <gtest/gtest.h>

#include "core/pomodoro.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using namespace orvane::core::timer_test;

TEST(PomodoroRecords, NewMachineAndDefaults) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, true, false);
    EXPECT_EQ(m.hold, Duration::from_secs(300));
    EXPECT_EQ(m.gap, GapPolicy::sleep);
    EXPECT_EQ(m.last_kind, SegmentKind::focus);
    EXPECT_FALSE(m.session_active);
    EXPECT_TRUE(m.autostart_focus);
    EXPECT_FALSE(m.autostart_break);
    EXPECT_EQ(m.custom_segment, default_custom_segment());
    CustomSegment c = default_custom_segment();
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.name, "Личное время");
    EXPECT_EQ(c.duration_secs, 900u);
    EXPECT_FALSE(c.after_stage);
    EXPECT_TRUE(c.autostart);

    Durations d{1200, 240, 600, 3};
    EXPECT_EQ(planned_secs_for_kind(d, SegmentKind::focus), 1200u);
    EXPECT_EQ(planned_secs_for_kind(d, SegmentKind::break_short), 240u);
    EXPECT_EQ(planned_secs_for_kind(d, SegmentKind::break_long), 600u);
    EXPECT_EQ(planned_secs_for_kind(d, SegmentKind::custom), 900u);
}

TEST(PomodoroRecords, EnumTextsRoundTrip) {
    for (auto k :
         {SegmentKind::focus, SegmentKind::break_short, SegmentKind::break_long, SegmentKind::custom})
        EXPECT_EQ(segment_kind_from_text(to_text(k)), k);
    for (auto o : {SegmentOutcome::completed, SegmentOutcome::manual_completed, SegmentOutcome::aborted,
                   SegmentOutcome::skipped, SegmentOutcome::system_sleep})
        EXPECT_EQ(segment_outcome_from_text(to_text(o)), o);
    EXPECT_EQ(to_text(SegmentKind::break_short), "break_short");
    EXPECT_EQ(to_text(SegmentOutcome::system_sleep), "system_sleep");
    EXPECT_EQ(to_text(GapPolicy::continue_), "continue");
    EXPECT_EQ(gap_policy_from_text("continue"), GapPolicy::continue_);
    EXPECT_EQ(gap_policy_from_text("sleep"), GapPolicy::sleep);
    EXPECT_EQ(segment_mode_from_text("open_ended"), SegmentMode::open_ended);
    EXPECT_EQ(chain_loss_from_text("hold"), ChainLoss::hold);
    EXPECT_EQ(unknown_url_policy_from_text("block"), UnknownUrlPolicy::block);
    for (const char* bad : {"", "Focus", "focus ", "break", "manual_removed"}) {
        EXPECT_FALSE(segment_kind_from_text(bad)) << bad;
        EXPECT_FALSE(segment_outcome_from_text(bad)) << bad;
    }
    EXPECT_FALSE(gap_policy_from_text("continue_"));
}

TEST(PomodoroAdvance, FocusClosesAtTheTickThatReachesItsLength) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    machine_start(m, at(0), 7);
    for (int s = 1; s < 1500; ++s) ASSERT_TRUE(advance_machine(m, at(s)).empty()) << s;
    TimerEvents ev = advance_machine(m, at(1500));
    EXPECT_EQ(describe(ev), "closed:completed:focus:1500/1500 awaiting:break_short");
    const auto& closed = event_at<SegmentClosed>(ev, 0);
    EXPECT_EQ(closed.ended_at, at(1500));
    EXPECT_EQ(closed.started_at, at(0));
    EXPECT_EQ(closed.task_id, 7);
    EXPECT_EQ(m.awaiting_since, at(1500));
    EXPECT_EQ(m.chain, 1u);
    EXPECT_EQ(m.focus_streak, 1);
}

// Every kind of open state, stepped by a difference just below, at and above the gap bound.
TEST(PomodoroAdvance, GapsUnderBothPolicies) {
    enum class Setup { planned_focus, waiting, open_focus, open_break };
    struct Case {
        Setup setup;
        GapPolicy gap;
        int64_t secs;
        uint32_t nanos;
        const char* events;
        uint64_t elapsed_secs;  // of the open segment afterwards, when one is open
        bool session_after;
    } cases[] = {
        {Setup::planned_focus, GapPolicy::sleep, 119, 900'000'000, "", 129, true},
        {Setup::planned_focus, GapPolicy::sleep, 120, 0, "closed:system_sleep:focus:10/1500 ended", 0,
         false},
        {Setup::planned_focus, GapPolicy::continue_, 119, 0, "", 129, true},
        {Setup::planned_focus, GapPolicy::continue_, 120, 0, "", 130, true},
        {Setup::planned_focus, GapPolicy::continue_, 1490, 0,
         "closed:completed:focus:1500/1500 awaiting:break_short", 0, true},
        {Setup::planned_focus, GapPolicy::sleep, -50, 0, "", 10, true},
        {Setup::waiting, GapPolicy::sleep, 119, 999'999'999, "", 0, true},
        {Setup::waiting, GapPolicy::sleep, 120, 0, "ended", 0, false},
        {Setup::waiting, GapPolicy::continue_, 7200, 0, "", 0, true},
        {Setup::open_focus, GapPolicy::sleep, 119, 0, "", 129, true},
        {Setup::open_focus, GapPolicy::sleep, 120, 0, "sleep_paused", 10, true},
        {Setup::open_focus, GapPolicy::continue_, 120, 0, "", 130, true},
        {Setup::open_break, GapPolicy::sleep, 7200, 0, "", 7210, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.setup) << " gap " << to_text(c.gap)
                                          << " " << c.secs << "." << c.nanos);
        Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
        m.gap = c.gap;
        switch (c.setup) {
            case Setup::planned_focus: machine_start(m, at(0), std::nullopt); break;
            case Setup::waiting:
                machine_start(m, at(-1500), std::nullopt);
                run_to_end(m);
                break;
            case Setup::open_focus:
                machine_start_unplanned(m, SegmentKind::focus, at(0), std::nullopt);
                break;
            case Setup::open_break:
                machine_start_unplanned(m, SegmentKind::break_short, at(0), std::nullopt);
                break;
        }
        ASSERT_TRUE(advance_machine(m, at(10)).empty() || c.setup == Setup::waiting);
        EXPECT_EQ(describe(advance_machine(m, at(10 + c.secs, c.nanos))), c.events);
        EXPECT_EQ(m.session_active, c.session_after);
        if (m.current) {
            EXPECT_EQ(m.current->elapsed.secs, c.elapsed_secs);
        }
    }
}

TEST(PomodoroAdvance, SleepCloseEndsAtThePreviousTickAndKeepsOnlyAMendedChain) {
    for (bool mended : {false, true}) {
        Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
        m.chain = 3;
        m.mended = mended;
        machine_start(m, at(0), std::nullopt);
        advance_machine(m, at(40));
        TimerEvents ev = advance_machine(m, at(40 + 3600));
        ASSERT_EQ(describe(ev), "closed:system_sleep:focus:40/1500 ended");
        EXPECT_EQ(event_at<SegmentClosed>(ev, 0).ended_at, at(40));
        EXPECT_EQ(m.chain, mended ? 3u : 0u);
        EXPECT_FALSE(m.chain_lost);
        EXPECT_FALSE(m.mended);
    }
}

TEST(PomodoroAdvance, ContinueCatchesUpEveryAutostartedSegmentInTheGap) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, true, true);
    m.gap = GapPolicy::continue_;
    machine_start(m, at(0), 5);
    advance_machine(m, at(10));
    TimerEvents ev = advance_machine(m, at(10 + 7200));
    std::string focus = "closed:completed:focus:1500/1500 ";
    std::string pause =
        "started:break_short:300 closed:completed:break_short:300/300 started:focus:1500 ";
    EXPECT_EQ(describe(ev),
              focus + pause + focus + pause + focus + pause + focus + "cycle:4 started:break_long:900");
    EXPECT_EQ(event_at<SegmentClosed>(ev, 0).ended_at, at(1500));
    EXPECT_EQ(event_at<SegmentStarted>(ev, 3).task_id, 5);
    ASSERT_TRUE(m.current);
    EXPECT_EQ(m.current->kind, SegmentKind::break_long);
    EXPECT_EQ(m.current->started_at, at(6900));
    EXPECT_EQ(m.current->elapsed, Duration::from_secs(310));
    EXPECT_EQ(m.last_seen, at(7210));
    EXPECT_EQ(m.focus_streak, 0);
}

TEST(PomodoroAdvance, ContinueWaitLetsTheChainHoldRunFromThePlannedEnd) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    m.gap = GapPolicy::continue_;
    machine_start(m, at(0), std::nullopt);
    EXPECT_EQ(describe(advance_machine(m, at(1500 + 299))),
              "closed:completed:focus:1500/1500 awaiting:break_short");
    EXPECT_EQ(m.awaiting_since, at(1500));
    EXPECT_EQ(m.chain, 1u);
    advance_machine(m, at(1800));
    EXPECT_EQ(m.chain, 0u);
    EXPECT_EQ(m.chain_lost, ChainLoss::hold);
}

TEST(PomodoroAdvance, ZeroLengthsWithAutostartStopAfterTheCatchUpBound) {
    Machine m = new_machine(Durations{0, 0, 0, 4}, true, true);
    m.gap = GapPolicy::continue_;
    machine_start(m, at(0), std::nullopt);
    for (int round = 0; round < 3; ++round) {
        TimerEvents ev = advance_machine(m, at(7200));
        size_t closed = 0;
        for (const auto& e : ev) closed += std::holds_alternative<SegmentClosed>(e);
        EXPECT_EQ(closed, static_cast<size_t>(kMaxCatchUpSegments));
        EXPECT_TRUE(m.current);
    }
}

TEST(PomodoroAdvance, CycleCountsOnTheChainAndTheLongBreakResetsTheStreak) {
    struct Case {
        uint32_t chain;
        uint8_t streak;
        const char* events;
    } cases[] = {
        {3, 3, "closed:completed:focus:1500/1500 cycle:4 awaiting:break_long"},
        {5, 3, "closed:completed:focus:1500/1500 awaiting:break_long"},
        {3, 1, "closed:completed:focus:1500/1500 cycle:4 awaiting:break_short"},
    };
    for (const auto& c : cases) {
        Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
        machine_start(m, at(0), std::nullopt);
        m.chain = c.chain;
        m.focus_streak = c.streak;
        EXPECT_EQ(describe(run_to_end(m)), c.events) << c.chain << "/" << int(c.streak);
        EXPECT_EQ(m.focus_streak, c.streak == 3 ? 0 : c.streak + 1);
        EXPECT_EQ(m.chain, c.chain + 1);
    }
}

TEST(PomodoroAdvance, ChainHoldRunsOutOrIsMended) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    machine_start(m, at(0), std::nullopt);
    run_to_end(m);
    m.chain = 3;
    Machine mended = m;
    mended.mended = true;

    for (int s : {1600, 1700, 1799}) advance_machine(m, at(s));  // no gap between ticks
    EXPECT_EQ(m.chain, 3u);
    EXPECT_EQ(chain_hold_remaining(m, at(1500 + 299)), Duration::from_secs(1));
    advance_machine(m, at(1500 + 300));
    EXPECT_EQ(m.chain, 0u);
    EXPECT_EQ(m.chain_lost, ChainLoss::hold);
    EXPECT_FALSE(chain_hold_remaining(m, at(1500 + 300)));

    for (int s : {1600, 1700, 1800}) advance_machine(mended, at(s));
    EXPECT_EQ(mended.chain, 3u);
    EXPECT_FALSE(mended.mended);
    EXPECT_EQ(mended.awaiting_since, at(1800));
    for (int s : {1900, 2000, 2099}) advance_machine(mended, at(s));
    EXPECT_EQ(mended.chain, 3u);
    advance_machine(mended, at(2100));
    EXPECT_EQ(mended.chain, 0u);
    EXPECT_EQ(mended.chain_lost, ChainLoss::hold);
}

TEST(PomodoroAdvance, ClockMovingBack) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    machine_start(m, at(0), std::nullopt);
    advance_machine(m, at(100));
    advance_machine(m, at(50));
    EXPECT_EQ(m.current->last_tick, at(50));
    EXPECT_EQ(m.current->elapsed, Duration::from_secs(100));
    advance_machine(m, at(60));
    EXPECT_EQ(m.current->elapsed, Duration::from_secs(110));

    Machine o = new_machine(Durations{}, false, false);
    machine_start_unplanned(o, SegmentKind::focus, at(0), std::nullopt);
    advance_machine(o, at(100));
    advance_machine(o, at(50));
    EXPECT_EQ(o.current->last_tick, at(100));
    EXPECT_EQ(o.current->elapsed, Duration::from_secs(100));
    advance_machine(o, at(101));
    EXPECT_EQ(o.current->elapsed, Duration::from_secs(101));
    ASSERT_EQ(o.current->spans.size(), 1u);
    EXPECT_EQ(o.current->spans[0], (TimeSpan{at(0), at(101)}));
}

// The order of starts through two cycles, by where the custom segment is placed.
TEST(PomodoroAdvance, CustomSegmentPlacement) {
    struct Case {
        std::optional<uint8_t> after_stage;
        uint8_t every;
        const char* kinds;  // F focus, S short, L long, C custom
    } cases[] = {
        {3, 4, "FSFCSFSFLFSFCSFSFL"},
        {20, 4, "FSFSFSFLCFSFSFSFLC"},
        {std::nullopt, 4, "FSFSFSFLCFSFSFSFLC"},
        {0, 4, "CFSFSFSFLCFSFSFSFL"},
        {1, 2, "FCSFLFCSFLFCSFL"},
        {2, 2, "FSCFLFSCFLFSCFL"},
        {4, 2, "FSFLCFSFLCFSFLC"},
    };
    for (const auto& c : cases) {
        Machine m = new_machine(Durations{60, 61, 62, c.every}, true, true);
        m.custom_segment.enabled = true;
        m.custom_segment.after_stage = c.after_stage;
        m.custom_segment.duration_secs = 63;
        std::string kinds;
        auto note = [&kinds](const TimerEvents& ev) {
            for (const auto& e : ev)
                if (auto* s = std::get_if<SegmentStarted>(&e))
                    kinds += "FSLC"[static_cast<int>(s->kind)];
        };
        note(machine_start(m, at(0), std::nullopt));
        while (kinds.size() < std::string_view(c.kinds).size()) note(run_to_end(m));
        EXPECT_EQ(kinds, c.kinds) << (c.after_stage ? int(*c.after_stage) : -1) << "/" << int(c.every);
    }
}

TEST(PomodoroAdvance, CustomSegmentWaitsWhenItsAutostartIsOffOrOnACompanion) {
    for (bool companion : {false, true}) {
        Machine m = new_machine(Durations{60, 61, 62, 1}, true, true);
        m.custom_segment.enabled = true;
        m.custom_segment.autostart = companion;  // a companion waits even with autostart on
        machine_start(m, at(0), std::nullopt);
        m.companion = companion;
        run_to_end(m);
        EXPECT_EQ(describe(run_to_end(m)), "closed:completed:break_long:62/62 awaiting:custom");
    }
}

TimerProfile profile_with_focus(uint32_t focus_secs, const char* id = "deep") {
    TimerProfile p;
    p.id = id;
    p.name = "Глубокая работа";
    p.revision = "r1";
    p.durations = Durations{focus_secs, 120, 180, 2};
    p.autostart_focus = true;
    p.autostart_break = true;
    return p;
}

TEST(PomodoroAdvance, PendingProfileWaitsForTheCycleBoundary) {
    struct Case {
        bool old_custom;       // custom after the long break in the running plan
        bool new_custom_at_0;  // the new plan opens each cycle with its custom segment
        const char* after_long;
    } cases[] = {
        {false, false, "closed:completed:break_long:62/62 started:focus:600"},
        {false, true, "closed:completed:break_long:62/62 started:custom:900"},
        {true, false, "closed:completed:break_long:62/62 started:custom:63"},
    };
    for (const auto& c : cases) {
        Machine m = new_machine(Durations{60, 61, 62, 2}, true, true);
        m.custom_segment.enabled = c.old_custom;
        m.custom_segment.duration_secs = 63;
        machine_start(m, at(0), std::nullopt);
        TimerProfile p = profile_with_focus(600);
        p.custom_segment.enabled = c.new_custom_at_0;
        p.custom_segment.after_stage = 0;
        ASSERT_EQ(machine_select_profile(m, p), false);
        ASSERT_TRUE(m.timer_profile);
        EXPECT_EQ(m.timer_profile->id, "custom");
        EXPECT_EQ(m.timer_profile->name, "Свои настройки");
        EXPECT_EQ(m.timer_profile->durations, (Durations{60, 61, 62, 2}));
        for (int i = 0; i < 3; ++i) run_to_end(m);  // focus, short, focus
        EXPECT_EQ(m.durations.focus_secs, 60u);
        EXPECT_EQ(describe(run_to_end(m)), c.after_long);
        if (c.old_custom) {
            EXPECT_TRUE(m.pending_profile);
            EXPECT_EQ(describe(run_to_end(m)), "closed:completed:custom:63/63 started:focus:600");
        }
        EXPECT_FALSE(m.pending_profile);
        EXPECT_EQ(m.timer_profile, p);
        EXPECT_EQ(m.focus_streak, 0);
        EXPECT_EQ(m.cycle_stage, c.new_custom_at_0 ? 0 : 1);
    }
}

TEST(PomodoroAdvance, SessionEndAppliesThePendingProfile) {
    Machine m = new_machine(Durations{60, 61, 62, 2}, false, false);
    machine_start(m, at(0), std::nullopt);
    TimerProfile p = profile_with_focus(600);
    ASSERT_EQ(machine_select_profile(m, p), false);
    EXPECT_EQ(describe(advance_machine(m, at(300))), "closed:system_sleep:focus:0/60 ended");
    EXPECT_EQ(m.timer_profile, p);
    EXPECT_FALSE(m.pending_profile);
    EXPECT_EQ(m.durations.focus_secs, 600u);
    EXPECT_TRUE(m.autostart_focus);
}

TEST(PomodoroAdvance, CycleStageSaturates) {
    Machine m = new_machine(Durations{60, 61, 62, 200}, false, false);
    machine_start(m, at(0), std::nullopt);
    m.focus_streak = 200;
    run_to_end(m);  // streak 201 >= 200: the long break
    machine_next(m, at(100));
    EXPECT_EQ(m.current->kind, SegmentKind::break_long);
    EXPECT_EQ(m.cycle_stage, 255);
    m.focus_streak = 150;
    machine_switch(m, SegmentKind::focus, at(101));
    EXPECT_EQ(m.cycle_stage, 255);
}
