// Time that only goes forward, for deadlines a change of the wall clock must not move. The
// deadlines read monotonic_clock(): the system's steady clock unless a test, or the program's
// test switch, installed another.
#pragma once

#include <chrono>

namespace orvane::platform {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

const MonotonicClock& system_monotonic_clock();
const MonotonicClock& monotonic_clock();
// Null: the system's clock again. The installed clock must outlive every wait that reads it.
void install_monotonic_clock(const MonotonicClock* clock);

}  // namespace orvane::platform
