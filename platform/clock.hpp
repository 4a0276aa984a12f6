// The wall clock behind every "now" of the program, so tests can set the time.
#pragma once

#include "core/time.hpp"

namespace orvane::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual core::UtcTime now_utc() const = 0;
};

// The system's real-time clock.
const Clock& system_clock();

}  // namespace orvane::platform
