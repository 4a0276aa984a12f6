// The user's operations: what each does, what it refuses, and how mends, tasks and unplanned
// segments are handed over.
#include <gtest/gtest.h>

#include "core/pomodoro.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using namespace orvane::core::timer_test;

namespace {

Machine running_focus(GapPolicy gap = GapPolicy::sleep) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    m.gap = gap;
    machine_start(m, at(0), std::nullopt);
    advance_machine(m, at(10));
    return m;
}

Machine waiting_for(SegmentKind kind) {
    Machine m = running_focus();
    if (kind == SegmentKind::focus) machine_skip(m, at(10));  // waits for the short break
    machine_skip(m, at(10));
    if (kind == SegmentKind::focus) machine_skip(m, at(10));
    EXPECT_EQ(m.awaiting, kind);
    return m;
}

}  // namespace

TEST(PomodoroOps, RefusedOperationsChangeNothing) {
    struct Case {
        const char* name;
        Machine before;
        TimerEvents (*op)(Machine&);
    } cases[] = {
        {"start while running", running_focus(),
         [](Machine& m) { return machine_start(m, at(20), 9); }},
        {"next with nothing waiting", running_focus(),
         [](Machine& m) { return machine_next(m, at(20)); }},
        {"skip at rest", new_machine(Durations{}, false, false),
         [](Machine& m) { return machine_skip(m, at(20)); }},
        {"stop at rest", new_machine(Durations{}, false, false),
         [](Machine& m) { return machine_stop(m, at(20)); }},
        {"switch to the running kind", running_focus(),
         [](Machine& m) { return machine_switch(m, SegmentKind::focus, at(20)); }},
        {"switch to a disabled custom", running_focus(),
         [](Machine& m) { return machine_switch(m, SegmentKind::custom, at(20)); }},
        {"unplanned custom", new_machine(Durations{}, false, false),
         [](Machine& m) { return machine_start_unplanned(m, SegmentKind::custom, at(20), 1); }},
        {"unplanned while a segment runs", running_focus(),
         [](Machine& m) { return machine_start_unplanned(m, SegmentKind::break_short, at(20), 1); }},
        {"unplanned focus while a break waits", waiting_for(SegmentKind::break_short),
         [](Machine& m) { return machine_start_unplanned(m, SegmentKind::focus, at(20), 1); }},
        {"finish with nothing open-ended", running_focus(),
         [](Machine& m) { return machine_finish_open_ended(m, at(20)); }},
        // Under `sleep` a command never turns an absence into a sleep close.
        {"next two hours later", running_focus(), [](Machine& m) { return machine_next(m, at(7200)); }},
    };
    for (auto& c : cases) {
        Machine m = c.before;
        EXPECT_TRUE(c.op(m).empty()) << c.name;
        EXPECT_EQ(m, c.before) << c.name;
    }
}

TEST(PomodoroOps, UnderContinueAnOperationAdvancesFirst) {
    Machine m = running_focus(GapPolicy::continue_);
    EXPECT_EQ(describe(machine_next(m, at(1600))),
              "closed:completed:focus:1500/1500 awaiting:break_short started:break_short:300");
    EXPECT_EQ(m.current->started_at, at(1600));
}

TEST(PomodoroOps, StartAppliesThePendingProfileAndTakesTheTask) {
    Machine m = new_machine(Durations{}, false, false);
    TimerProfile p;
    p.id = "p1";
    p.name = "Утро";
    p.durations = Durations{3000, 300, 900, 3};
    m.pending_profile = p;
    m.companion = true;
    m.chain = 2;
    m.last_seen = at(-5000);
    TimerEvents ev = machine_start(m, at(0), 42);
    EXPECT_EQ(describe(ev), "started:focus:3000");
    EXPECT_EQ(event_at<SegmentStarted>(ev, 0).task_id, 42);
    EXPECT_EQ(m.timer_profile, p);
    EXPECT_FALSE(m.companion);
    EXPECT_EQ(m.sticky_task, 42);
    EXPECT_EQ(m.chain, 2u);
    EXPECT_FALSE(m.last_seen);
    EXPECT_EQ(m.cycle_stage, 1);
}

TEST(PomodoroOps, StartOpensWithACustomSegmentPlacedAtStageZero) {
    Machine m = new_machine(Durations{}, false, false);
    m.custom_segment.enabled = true;
    m.custom_segment.after_stage = 0;
    TimerEvents ev = machine_start(m, at(0), 42);
    EXPECT_EQ(describe(ev), "started:custom:900");
    EXPECT_FALSE(event_at<SegmentStarted>(ev, 0).task_id);
    EXPECT_EQ(m.current->custom_name, "Личное время");
    EXPECT_EQ(m.custom_resume, SegmentKind::focus);
    EXPECT_TRUE(m.custom_used);
}

// Skip and stop of a focus: the mend saves the chain once; a stop also ends the session.
TEST(PomodoroOps, SkipAndStopAgainstTheMend) {
    struct Case {
        bool stop;
        bool mended;
        const char* events;
        uint32_t chain;
        std::optional<ChainLoss> lost;
    } cases[] = {
        {false, false, "closed:skipped:focus:40/1500 awaiting:break_short", 0, ChainLoss::abort},
        {false, true, "closed:skipped:focus:40/1500 awaiting:break_short", 3, std::nullopt},
        {true, false, "closed:aborted:focus:40/1500 ended", 0, std::nullopt},
        {true, true, "closed:aborted:focus:40/1500 ended", 3, std::nullopt},
    };
    for (const auto& c : cases) {
        Machine m = running_focus();
        m.chain = 3;
        m.focus_streak = 2;
        m.mended = c.mended;
        TimerEvents ev = c.stop ? machine_stop(m, at(40)) : machine_skip(m, at(40));
        EXPECT_EQ(describe(ev), c.events) << c.stop << c.mended;
        EXPECT_EQ(m.chain, c.chain) << c.stop << c.mended;
        EXPECT_EQ(m.chain_lost, c.lost) << c.stop << c.mended;
        EXPECT_FALSE(m.mended);
        EXPECT_EQ(m.focus_streak, c.stop ? 0 : 2);  // a skipped focus is not counted
    }
}

TEST(PomodoroOps, CloseCountsATailShortOfAGapOnly) {
    struct Case {
        int64_t now;
        uint32_t worked;
    } cases[] = {{10 + 119, 129}, {10 + 120, 10}, {5, 10}};
    for (const auto& c : cases) {
        Machine m = running_focus();
        TimerEvents ev = machine_stop(m, at(c.now));
        EXPECT_EQ(event_at<SegmentClosed>(ev, 0).worked_secs, c.worked) << c.now;
    }
}

TEST(PomodoroOps, PauseCountsNothingAndStopOfAPausedFocusKeepsTheTimeBefore) {
    Machine m = running_focus();
    EXPECT_TRUE(machine_pause(m, at(100)).empty());  // under sleep: no advance, 10 s counted
    for (int s = 110; s <= 500; s += 10) advance_machine(m, at(s));
    EXPECT_EQ(m.current->elapsed, Duration::from_secs(10));
    EXPECT_EQ(m.current->last_tick, at(500));
    EXPECT_EQ(describe(machine_stop(m, at(600))), "closed:aborted:focus:10/1500 ended");

    m = running_focus();
    machine_pause(m, at(20));
    Machine rest = new_machine(Durations{}, false, false);
    EXPECT_FALSE(machine_resume(rest, at(0)));
    EXPECT_TRUE(machine_resume(m, at(900)));
    EXPECT_FALSE(machine_resume(m, at(900)));
    EXPECT_EQ(m.current->last_tick, at(900));
    advance_machine(m, at(930));
    EXPECT_EQ(m.current->elapsed, Duration::from_secs(40));
}

TEST(PomodoroOps, NextAndSkipStartTheWaitingPhase) {
    Machine m = waiting_for(SegmentKind::focus);
    m.sticky_task = 8;
    TimerEvents ev = machine_next(m, at(20));
    EXPECT_EQ(describe(ev), "started:focus:1500");
    EXPECT_EQ(event_at<SegmentStarted>(ev, 0).task_id, 8);
    EXPECT_FALSE(m.awaiting);
    EXPECT_FALSE(m.awaiting_since);

    m = waiting_for(SegmentKind::break_short);
    m.sticky_task = 8;
    ev = machine_skip(m, at(20));
    EXPECT_EQ(describe(ev), "started:break_short:300");
    EXPECT_FALSE(event_at<SegmentStarted>(ev, 0).task_id);
}

TEST(PomodoroOps, SwitchReplacesTheRunningPhaseOrBeginsASession) {
    Machine m = running_focus();
    m.sticky_task = 4;
    EXPECT_EQ(describe(machine_switch(m, SegmentKind::break_long, at(50))),
              "closed:skipped:focus:50/1500 started:break_long:900");
    EXPECT_EQ(describe(machine_switch(m, SegmentKind::focus, at(60))),
              "closed:skipped:break_long:10/900 started:focus:1500");
    EXPECT_EQ(m.current->task_id, 4);

    Machine rest = new_machine(Durations{}, false, false);
    rest.custom_segment.enabled = true;
    rest.last_seen = at(-9000);
    EXPECT_EQ(describe(machine_switch(rest, SegmentKind::custom, at(0))), "started:custom:900");
    EXPECT_TRUE(rest.session_active);
    EXPECT_FALSE(rest.last_seen);
    EXPECT_TRUE(rest.custom_used);
    EXPECT_EQ(rest.custom_resume, SegmentKind::focus);
    // After a switched-in custom segment the plan goes on with a focus.
    for (int s = 60; s <= 900; s += 60) advance_machine(rest, at(s));
    EXPECT_EQ(rest.awaiting, SegmentKind::focus);
}

TEST(PomodoroOps, UnplannedSegmentsKeepTheWaitingState) {
    struct Case {
        const char* name;
        std::optional<SegmentKind> waiting;
        SegmentKind kind;
        bool allowed;
    } cases[] = {
        {"focus at rest", std::nullopt, SegmentKind::focus, true},
        {"focus while a focus waits", SegmentKind::focus, SegmentKind::focus, true},
        {"focus while a short break waits", SegmentKind::break_short, SegmentKind::focus, false},
        {"break while a short break waits", SegmentKind::break_short, SegmentKind::break_short, true},
    };
    for (const auto& c : cases) {
        Machine m = c.waiting ? waiting_for(*c.waiting) : new_machine(Durations{}, false, false);
        TimerEvents ev = machine_start_unplanned(m, c.kind, at(30), 6);
        EXPECT_EQ(!ev.empty(), c.allowed) << c.name;
        if (!c.allowed) continue;
        EXPECT_EQ(describe(ev), fmt::format("started:{}:0", to_text(c.kind))) << c.name;
        EXPECT_EQ(event_at<SegmentStarted>(ev, 0).task_id,
                  c.kind == SegmentKind::focus ? std::optional<int64_t>(6) : std::nullopt);
        EXPECT_FALSE(m.current->planned);
        EXPECT_TRUE(m.session_active);
        ASSERT_TRUE(m.return_to) << c.name;
        EXPECT_EQ(m.return_to->active, c.waiting.has_value());
        EXPECT_EQ(m.return_to->awaiting, c.waiting);
        EXPECT_EQ(m.last_seen, at(30));
    }
}

TEST(PomodoroOps, FinishingAnUnplannedBreakMovesTheWaitLater) {
    // A focus waits since 10:00; an unplanned break runs 10:05 to 10:20.
    Machine m = new_machine(Durations{}, false, false);
    m.session_active = true;
    m.awaiting = SegmentKind::focus;
    m.awaiting_since = at(36000);
    m.chain = 2;
    machine_start_unplanned(m, SegmentKind::break_short, at(36300), std::nullopt);
    for (int s = 36360; s <= 37200; s += 60) advance_machine(m, at(s));
    TimerEvents ev = machine_finish_open_ended(m, at(37200));
    EXPECT_EQ(describe(ev), "piece:break_short:end:900");
    const auto& piece = event_at<OpenEndedPiece>(ev, 0);
    EXPECT_EQ(piece.started_at, at(36300));
    EXPECT_EQ(piece.ended_at, at(37200));
    EXPECT_EQ(piece.spans, (std::vector<TimeSpan>{{at(36300), at(37200)}}));
    EXPECT_TRUE(m.session_active);
    EXPECT_FALSE(m.current);
    EXPECT_FALSE(m.return_to);
    EXPECT_EQ(m.awaiting, SegmentKind::focus);
    EXPECT_EQ(m.awaiting_since, at(36900));  // 10:15
    EXPECT_EQ(m.chain, 2u);
}

TEST(PomodoroOps, FinishingAnUnplannedFocusBegunAtRestEndsTheSession) {
    Machine m = new_machine(Durations{}, false, false);
    TimerProfile p;
    p.id = "later";
    p.name = "Потом";
    m.pending_profile = p;
    m.focus_streak = 1;
    m.chain = 5;
    machine_start_unplanned(m, SegmentKind::focus, at(0), 3);
    advance_machine(m, at(60));
    // A stop of an open-ended segment is its finish.
    TimerEvents ev = machine_stop(m, at(90));
    EXPECT_EQ(describe(ev), "piece:focus:end:90 ended");
    EXPECT_EQ(event_at<OpenEndedPiece>(ev, 0).task_id, 3);
    EXPECT_FALSE(m.session_active);
    EXPECT_EQ(m.timer_profile, p);
    EXPECT_EQ(m.chain, 5u);
    EXPECT_EQ(m.focus_streak, 1);
}

TEST(PomodoroOps, OpenEndedFocusPausedBySleepLosesNothing) {
    Machine m = new_machine(Durations{}, false, false);
    machine_start_unplanned(m, SegmentKind::focus, at(0), std::nullopt);
    advance_machine(m, at(60));
    EXPECT_EQ(describe(machine_finish_open_ended(m, at(4000))),
              "sleep_paused piece:focus:end:60 ended");
}

TEST(PomodoroOps, SetTaskHandsOverTheOpenEndedFocusOncePerChange) {
    Machine m = new_machine(Durations{}, false, false);
    machine_start_unplanned(m, SegmentKind::focus, at(0), 1);
    advance_machine(m, at(50));
    TimerEvents ev = machine_set_task(m, 2, at(70));
    ASSERT_EQ(describe(ev), "piece:focus:part:70");
    const auto& piece = event_at<OpenEndedPiece>(ev, 0);
    EXPECT_EQ(piece.task_id, 1);
    EXPECT_EQ(piece.spans, (std::vector<TimeSpan>{{at(0), at(70)}}));
    EXPECT_TRUE(m.current->spans.empty());
    EXPECT_EQ(m.current->recorded_elapsed, Duration::from_secs(70));
    EXPECT_EQ(m.current->task_id, 2);
    EXPECT_EQ(m.sticky_task, 2);
    EXPECT_TRUE(machine_set_task(m, 2, at(80)).empty());

    ev = machine_set_task(m, std::nullopt, at(100));
    EXPECT_EQ(describe(ev), "piece:focus:part:30");
    EXPECT_EQ(event_at<OpenEndedPiece>(ev, 0).task_id, 2);
    EXPECT_EQ(describe(machine_finish_open_ended(m, at(110))), "piece:focus:end:10 ended");
}

TEST(PomodoroOps, SetTaskRelabelsAPlannedFocusAndLeavesBreaksWithout) {
    Machine m = running_focus();
    EXPECT_TRUE(machine_set_task(m, 11, at(20)).empty());
    EXPECT_EQ(m.current->task_id, 11);
    EXPECT_EQ(describe(machine_stop(m, at(30))), "closed:aborted:focus:30/1500 ended");

    Machine b = new_machine(Durations{}, false, false);
    machine_start_unplanned(b, SegmentKind::break_short, at(0), std::nullopt);
    EXPECT_TRUE(machine_set_task(b, 12, at(20)).empty());
    EXPECT_FALSE(b.current->task_id);
    EXPECT_EQ(b.sticky_task, 12);
}
