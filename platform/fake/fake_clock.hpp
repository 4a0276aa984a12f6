// A clock that tests set by hand; ORVANE_FAKE_NOW (an RFC 3339 instant) pins it from outside.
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

// The fixed clock of ORVANE_FAKE_NOW when it is set and reads, else nullptr (use the system's).
std::unique_ptr<FakeClock> fake_clock_from_env();

}  // namespace orvane::platform
