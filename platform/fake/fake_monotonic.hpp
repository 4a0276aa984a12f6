// Monotonic clocks for tests: one that moves only when the test moves it, and one that runs
// ORVANE_FAKE_MONOTONIC_RATE times as fast as the real one (a whole number from 2 to 10,000),
// so a run of the program outlives a long deadline in moments.
#pragma once

#include <atomic>
#include <memory>

#include "platform/monotonic_clock.hpp"

namespace orvane::platform {

class FakeMonotonicClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(nanos_.load()); }
    void advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }

private:
    std::atomic<int64_t> nanos_{0};
};

// Null when the variable is unset or out of range.
std::unique_ptr<MonotonicClock> fast_monotonic_from_env();

// The whole number from 2 to 10,000 that the variable `name` holds; 0 when unset or out of range.
int64_t clock_rate_from_env(const char* name);

}  // namespace orvane::platform
