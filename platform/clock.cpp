// The system clock, read through std::chrono.
#include "platform/clock.hpp"

#include <chrono>

namespace orvane::platform {
namespace {

class SystemClock final : public Clock {
public:
    core::UtcTime now_utc() const override {
        return core::utc_from_unix_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    }
};

}  // namespace

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace orvane::platform
