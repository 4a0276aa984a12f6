// A clock that tests set by hand; ORVANE_FAKE_NOW (an RFC 3339 instant) pins it from outside, and
// ORVANE_FAKE_CLOCK_RATE (a whole number from 2 to 10,000) makes it run that many times as fast
// from there (or from the real now), so a page test sees a minute's focus end in seconds.
#pragma once

#include <atomic>
#include <memory>

#include "platform/clock.hpp"

namespace orvane::platform {

class FakeClock final : public Clock {
public:
    explicit FakeClock(core::UtcTime t = {}) : secs_(t.secs), nanos_(t.nanos) {}
    core::UtcTime now_utc() const override { return core::UtcTime::from_unix(secs_.load(), nanos_.load()); }
    void set(core::UtcTime t) {
        secs_ = t.secs;
        nanos_ = t.nanos;
    }
    void advance_secs(int64_t s) { secs_ += s; }

private:
    std::atomic<int64_t> secs_;
    std::atomic<uint32_t> nanos_;
};

// The clock those variables ask for, else nullptr (use the system's).
std::unique_ptr<Clock> fake_clock_from_env();

}  // namespace orvane::platform
