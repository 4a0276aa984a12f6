// Shared helpers of the timer engine tests: instants relative to a fixed base, and a compact
// text form of event lists so that tables can state whole sequences.
#pragma once

#include <string>

#include <fmt/format.h>

#include "core/pomodoro.hpp"

namespace orvane::core::timer_test {

inline constexpr int64_t kBase = 1'767'225'600;  // 2026-01-01T00:00:00Z

inline UtcTime at(int64_t secs, uint32_t nanos = 0) { return {kBase + secs, nanos}; }

inline std::string describe(const TimerEvent& e) {
    struct Visitor {
        std::string operator()(const OpenEndedPiece& p) const {
            return fmt::format("piece:{}:{}:{}", to_text(p.kind), p.finished ? "end" : "part",
                               p.unrecorded_secs);
        }
        std::string operator()(const SleepPaused&) const { return "sleep_paused"; }
        std::string operator()(const SegmentStarted& s) const {
            return fmt::format("started:{}:{}", to_text(s.kind), s.planned_secs);
        }
        std::string operator()(const SegmentClosed& c) const {
            return fmt::format("closed:{}:{}:{}/{}", to_text(c.outcome), to_text(c.kind), c.worked_secs,
                               c.planned_secs);
        }
        std::string operator()(const AwaitingNext& a) const {
            return fmt::format("awaiting:{}", to_text(a.kind));
        }
        std::string operator()(const CycleCompleted& c) const {
            return fmt::format("cycle:{}", c.chain);
        }
        std::string operator()(const SessionEnded&) const { return "ended"; }
    };
    return std::visit(Visitor{}, e);
}

inline std::string describe(const TimerEvents& events) {
    std::string out;
    for (const auto& e : events) {
        if (!out.empty()) out += ' ';
        out += describe(e);
    }
    return out;
}

template <class T>
const T& event_at(const TimerEvents& events, size_t i) {
    return std::get<T>(events.at(i));
}

// A machine with short, distinct lengths, so a table can follow a whole cycle.
inline Machine short_machine(bool autostart) {
    return new_machine(Durations{60, 61, 62, 4}, autostart, autostart);
}

// Advances to the planned end of the running segment (which must be planned and running), in
// steps short of a gap, and returns the events of the last step.
inline TimerEvents run_to_end(Machine& m) {
    for (;;) {
        const OpenSegment& seg = *m.current;
        Duration left = saturating_sub(*seg.planned, seg.elapsed);
        bool last = left <= Duration::from_secs(100);
        TimerEvents ev =
            advance_machine(m, add_duration(seg.last_tick, last ? left : Duration::from_secs(100)));
        if (last) return ev;
    }
}

}  // namespace orvane::core::timer_test
