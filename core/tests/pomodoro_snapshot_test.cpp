// The snapshot shown by the front end, the end time of the running segment, and the copies
// sent to other devices.
#include <gtest/gtest.h>

#include "core/pomodoro.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using namespace orvane::core::timer_test;

TEST(PomodoroSnapshot, AtRestWithAStickyTask) {
    Machine m = new_machine(Durations{}, false, false);
    m.sticky_task = 77;
    m.custom_segment.blocked_apps = {"a", "b"};
    m.custom_segment.blocked_sites = {"c"};
    TimerSnapshot s = build_timer_snapshot(m);
    EXPECT_FALSE(s.kind);
    EXPECT_EQ(s.mode, SegmentMode::scheduled);
    EXPECT_EQ(s.elapsed_secs, 0u);
    EXPECT_EQ(s.remaining_secs, 0u);
    EXPECT_EQ(s.planned_secs, 0u);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.enforcement_active);
    EXPECT_EQ(s.task_id, 77);
    EXPECT_EQ(s.hold_secs, 300u);
    EXPECT_FALSE(s.chain_hold_secs);
    EXPECT_FALSE(s.custom_name);
    EXPECT_EQ(s.custom_segment,
              (CustomSegmentSnapshot{false, "Личное время", 900, std::nullopt, true, 3}));
}

TEST(PomodoroSnapshot, RunningAndPausedTimesAreTruncatedSeconds) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    TimerProfile p;
    p.id = "a";
    p.name = "Профиль";
    p.revision = "3";
    m.timer_profile = p;
    machine_start(m, at(0), 5);
    advance_machine(m, at(100, 900'000'000));
    TimerSnapshot s = build_timer_snapshot(m);
    EXPECT_EQ(s.kind, SegmentKind::focus);
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.enforcement_active);
    EXPECT_EQ(s.elapsed_secs, 100u);
    EXPECT_EQ(s.remaining_secs, 1399u);  // 1399.1 s left
    EXPECT_EQ(s.planned_secs, 1500u);
    EXPECT_EQ(s.task_id, 5);
    EXPECT_EQ(s.timer_profile, (TimerProfileRef{"a", "Профиль", "3"}));
    EXPECT_FALSE(s.pending_profile);
    EXPECT_EQ(segment_end_time(m), at(1500));
    EXPECT_FALSE(paused_remaining(m));

    machine_pause(m, at(101));
    EXPECT_TRUE(build_timer_snapshot(m).paused);
    EXPECT_FALSE(segment_end_time(m));
    EXPECT_EQ(paused_remaining(m), (Duration{1399, 100'000'000}));
    machine_resume(m, at(500));
    EXPECT_EQ(segment_end_time(m), (UtcTime{kBase + 500 + 1399, 100'000'000}));
}

TEST(PomodoroSnapshot, WaitingForTheCustomSegment) {
    Machine m = new_machine(Durations{60, 61, 62, 1}, false, false);
    m.custom_segment.enabled = true;
    m.custom_segment.name = "Чтение";
    m.custom_segment.autostart = false;
    machine_start(m, at(0), std::nullopt);
    run_to_end(m);
    machine_next(m, at(60));
    run_to_end(m);
    ASSERT_EQ(m.awaiting, SegmentKind::custom);
    TimerSnapshot s = build_timer_snapshot(m);
    EXPECT_FALSE(s.kind);
    EXPECT_EQ(s.awaiting, SegmentKind::custom);
    EXPECT_EQ(s.custom_name, "Чтение");
    machine_next(m, at(200));
    EXPECT_EQ(build_timer_snapshot(m).custom_name, "Чтение");
}

TEST(PomodoroSnapshot, OpenEndedFocus) {
    Machine m = new_machine(Durations{}, false, false);
    machine_start_unplanned(m, SegmentKind::focus, at(0), std::nullopt);
    for (int s = 60; s <= 5700; s += 60) advance_machine(m, at(s));
    TimerSnapshot s = build_timer_snapshot(m);
    EXPECT_EQ(s.mode, SegmentMode::open_ended);
    EXPECT_EQ(s.planned_secs, 0u);
    EXPECT_EQ(s.remaining_secs, 0u);
    EXPECT_EQ(s.elapsed_secs, 5700u);
    EXPECT_FALSE(segment_end_time(m));
    EXPECT_FALSE(paused_remaining(m));
    advance_machine(m, at(9000));
    EXPECT_TRUE(build_timer_snapshot(m).sleep_paused);
}

TEST(PomodoroSnapshot, ChainHoldAsOfTheLastAdvance) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, false, false);
    machine_start(m, at(0), std::nullopt);
    machine_skip(m, at(0));  // the short break waits
    machine_skip(m, at(0));  // it runs
    m.chain = 2;
    machine_skip(m, at(10));  // skipped: a focus waits since 10
    ASSERT_EQ(m.awaiting, SegmentKind::focus);
    advance_machine(m, at(110));
    EXPECT_EQ(build_timer_snapshot(m).chain_hold_secs, 200u);
    m.chain = 0;
    EXPECT_FALSE(build_timer_snapshot(m).chain_hold_secs);
    m.chain = 2;
    m.last_seen.reset();
    EXPECT_FALSE(build_timer_snapshot(m).chain_hold_secs);
}

TEST(PomodoroSnapshot, CopiesForOtherDevices) {
    Machine m = new_machine(Durations{1500, 300, 900, 4}, true, true);
    m.shared_owner = true;
    EXPECT_FALSE(machine_share_copy(m));
    EXPECT_FALSE(machine_remote_copy(m));

    machine_start(m, at(0), std::nullopt);
    m.shared_owner = true;
    auto copy = machine_share_copy(m);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->autostart_focus);
    EXPECT_FALSE(copy->autostart_break);
    EXPECT_EQ(copy->gap, GapPolicy::continue_);
    EXPECT_TRUE(copy->companion);
    EXPECT_FALSE(copy->shared_owner);
    EXPECT_EQ(copy->current, m.current);
    EXPECT_TRUE(machine_remote_copy(m));

    machine_pause(m, at(5));
    EXPECT_FALSE(machine_share_copy(m));
    EXPECT_TRUE(machine_remote_copy(m));

    machine_switch(m, SegmentKind::break_short, at(6));
    EXPECT_FALSE(machine_share_copy(m));

    m.autostart_focus = false;
    run_to_end(m);
    ASSERT_EQ(m.awaiting, SegmentKind::focus);
    EXPECT_TRUE(machine_remote_copy(m));
}
