// Random sequences of operations and clock steps (fixed seeds, bounded length) against the
// invariants of the engine: events in a valid order, worked never above planned, refused
// operations changing nothing beyond their own advance, and every advance coming to an end.
#include <gtest/gtest.h>

#include <random>

#include "core/pomodoro.hpp"
#include "core/tests/pomodoro_support.hpp"

using namespace orvane::core;
using namespace orvane::core::timer_test;

namespace {

enum class Mode { unknown, planned, open_ended };

// Follows the event stream alone and refuses an event that cannot come in the state the
// earlier events left.
struct EventOrder {
    std::optional<SegmentKind> open;
    Mode mode = Mode::unknown;

    void feed(const TimerEvents& events) {
        for (size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(describe(events));
            const TimerEvent& e = events[i];
            if (auto* s = std::get_if<SegmentStarted>(&e)) {
                EXPECT_FALSE(open) << "start while a segment is open";
                open = s->kind;
                mode = s->planned_secs > 0 ? Mode::planned : Mode::unknown;
            } else if (auto* c = std::get_if<SegmentClosed>(&e)) {
                EXPECT_EQ(open, c->kind) << "close of a segment that is not open";
                EXPECT_NE(mode, Mode::open_ended);
                EXPECT_LE(c->worked_secs, c->planned_secs);
                open.reset();
            } else if (auto* p = std::get_if<OpenEndedPiece>(&e)) {
                EXPECT_EQ(open, p->kind);
                EXPECT_NE(mode, Mode::planned);
                if (p->finished) open.reset();
            } else if (std::holds_alternative<SleepPaused>(e)) {
                EXPECT_EQ(open, SegmentKind::focus);
                EXPECT_NE(mode, Mode::planned);
            } else if (std::holds_alternative<AwaitingNext>(e) ||
                       std::holds_alternative<SessionEnded>(e)) {
                EXPECT_FALSE(open) << "wait or session end with a segment open";
            } else if (std::holds_alternative<CycleCompleted>(e)) {
                ASSERT_GT(i, 0u);
                auto* before = std::get_if<SegmentClosed>(&events[i - 1]);
                ASSERT_TRUE(before);
                EXPECT_EQ(before->kind, SegmentKind::focus);
                EXPECT_EQ(before->outcome, SegmentOutcome::completed);
            }
        }
    }

    // The stream and the machine must agree on what is open.
    void settle(const Machine& m) {
        ASSERT_EQ(open.has_value(), m.current.has_value());
        if (!m.current) return;
        EXPECT_EQ(*open, m.current->kind);
        mode = m.current->planned ? Mode::planned : Mode::open_ended;
    }
};

void expect_consistent(const Machine& m) {
    if (m.current) {
        EXPECT_TRUE(m.session_active);
        EXPECT_FALSE(m.awaiting);
        EXPECT_EQ(m.return_to.has_value(), !m.current->planned);
        EXPECT_EQ(m.current->custom_name.has_value(), m.current->kind == SegmentKind::custom);
        EXPECT_TRUE(m.current->paused || !m.current->sleep_paused);
        if (m.current->planned) {
            EXPECT_TRUE(m.current->spans.empty());
        }
    } else {
        EXPECT_FALSE(m.return_to);
    }
    if (m.awaiting) {
        EXPECT_TRUE(m.session_active);
        EXPECT_TRUE(m.awaiting_since);
    }
}

bool open_ended(const Machine& m) { return m.current && !m.current->planned; }

enum Op {
    kTick, kTicks, kGap, kBack, kStart, kNext, kSkip, kPause, kResume, kStop, kSwitch, kSetTask,
    kUnplanned, kFinish, kSelect, kMend, kPolicy, kCustom, kOpCount
};

// The operations that may refuse; the others always act, or are steps of the clock.
bool may_refuse(Op op) {
    switch (op) {
        case kStart:
        case kNext:
        case kSkip:
        case kStop:
        case kSwitch:
        case kUnplanned:
        case kFinish: return true;
        default: return false;
    }
}

// Whether the operation advances before it acts, on this machine: what a refusal may change.
bool advances_first(Op op, const Machine& m, SegmentKind kind) {
    bool cont = m.gap == GapPolicy::continue_;
    switch (op) {
        case kNext:
        case kSkip: return cont && !open_ended(m);
        case kSwitch:
            return cont && !open_ended(m) && (kind != SegmentKind::custom || m.custom_segment.enabled);
        case kStop: return open_ended(m) || cont;
        case kFinish: return open_ended(m);
        default: return false;
    }
}

TimerProfile random_profile(std::mt19937_64& rng) {
    TimerProfile p;
    p.id = fmt::format("p{}", rng() % 3);
    p.name = "Профиль";
    p.durations =
        Durations{static_cast<uint32_t>(60 + rng() % 120), 60, static_cast<uint32_t>(60 + rng() % 200),
                  static_cast<uint8_t>(1 + rng() % 4)};
    p.autostart_focus = rng() % 2;
    p.autostart_break = rng() % 2;
    p.custom_segment.enabled = rng() % 2;
    if (rng() % 2) p.custom_segment.after_stage = static_cast<uint8_t>(rng() % 10);
    p.custom_segment.duration_secs = 60;
    p.custom_segment.autostart = rng() % 2;
    return p;
}

void run_sequence(uint64_t seed, int steps) {
    std::mt19937_64 rng(seed);
    auto pick = [&rng](std::initializer_list<uint32_t> xs) {
        return *(xs.begin() + rng() % xs.size());
    };
    Machine m = new_machine(Durations{pick({0, 1, 60, 90}), pick({0, 1, 60}), pick({0, 1, 150}),
                                      static_cast<uint8_t>(pick({0, 1, 2, 4}))},
                            rng() % 2, rng() % 2);
    m.gap = rng() % 2 ? GapPolicy::sleep : GapPolicy::continue_;
    m.hold = Duration::from_secs(pick({0, 60, 300}));
    m.custom_segment.enabled = rng() % 2;
    m.custom_segment.duration_secs = pick({0, 60});
    m.custom_segment.autostart = rng() % 2;
    if (rng() % 2) m.custom_segment.after_stage = static_cast<uint8_t>(rng() % 10);

    EventOrder order;
    UtcTime now = at(0);
    for (int step = 0; step < steps; ++step) {
        auto op = static_cast<Op>(rng() % kOpCount);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step << " op " << op);
        auto kind = static_cast<SegmentKind>(rng() % 4);
        std::optional<int64_t> task;
        if (rng() % 3) task = static_cast<int64_t>(rng() % 3);
        switch (op) {
            case kTick:
                now =
                    add_duration(now, Duration{rng() % 4, static_cast<uint32_t>(rng() % kNanosPerSec)});
                break;
            case kTicks: now = add_secs(now, 10 + static_cast<int64_t>(rng() % 110)); break;
            case kGap:  // just below, at and beyond the gap bound
                now = add_duration(now, Duration{pick({119, 120, 121, 600, 7200}),
                                                 static_cast<uint32_t>(rng() % 2 * 999'999'999)});
                break;
            case kBack: now = add_secs(now, -1 - static_cast<int64_t>(rng() % 30)); break;
            default: break;
        }

        Machine reference = m;
        TimerEvents expected_if_refused =
            advances_first(op, m, kind) ? advance_machine(reference, now) : TimerEvents{};
        TimerEvents ev;
        switch (op) {
            case kTick:
            case kTicks:
            case kGap:
            case kBack: ev = advance_machine(m, now); break;
            case kStart: ev = machine_start(m, now, task); break;
            case kNext: ev = machine_next(m, now); break;
            case kSkip: ev = machine_skip(m, now); break;
            case kPause: ev = machine_pause(m, now); break;
            case kResume: machine_resume(m, now); break;
            case kStop: ev = machine_stop(m, now); break;
            case kSwitch: ev = machine_switch(m, kind, now); break;
            case kSetTask: ev = machine_set_task(m, task, now); break;
            case kUnplanned: ev = machine_start_unplanned(m, kind, now, task); break;
            case kFinish: ev = machine_finish_open_ended(m, now); break;
            case kSelect: (void)machine_select_profile(m, random_profile(rng)); break;
            case kMend: m.mended = true; break;  // the gamification's chain mend
            case kPolicy: m.gap = m.gap == GapPolicy::sleep ? GapPolicy::continue_ : GapPolicy::sleep; break;
            case kCustom: {
                CustomSegment c = default_custom_segment();
                c.enabled = rng() % 2;
                if (rng() % 2) c.after_stage = static_cast<uint8_t>(rng() % 26);
                machine_set_custom_segment(m, c);
                break;
            }
            case kOpCount: break;
        }
        if (may_refuse(op) && ev == expected_if_refused) {
            EXPECT_EQ(m, reference) << "a refused operation changed the machine";
        }
        size_t closes = 0;
        for (const auto& e : ev) closes += std::holds_alternative<SegmentClosed>(e);
        EXPECT_LE(closes, static_cast<size_t>(kMaxCatchUpSegments) + 1);
        order.feed(ev);
        order.settle(m);
        expect_consistent(m);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace

TEST(PomodoroProperty, RandomSequencesKeepTheInvariants) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        run_sequence(seed, 2000);
        if (HasFailure()) break;
    }
}
