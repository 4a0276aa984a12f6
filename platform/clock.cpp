// The system clock, read through std::chrono.
#include "platform/clock.hpp"

#include <chrono>

namespace orvane::platform {
namespace {

class SystemClock final : public Clock {
public:
    core::UtcTime now_utc() const override {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        int64_t secs = ns / 1'000'000'000;
        int64_t rem = ns % 1'000'000'000;
        if (rem < 0) {
            rem += 1'000'000'000;
            --secs;
        }
        return core::UtcTime::from_unix(secs, static_cast<uint32_t>(rem));
    }
};

}  // namespace

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace orvane::platform
