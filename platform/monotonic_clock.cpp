#include "platform/monotonic_clock.hpp"

#include <atomic>

namespace orvane::platform {
namespace {

class SteadyClock final : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

std::atomic<const MonotonicClock*> installed{nullptr};

}  // namespace

const MonotonicClock& system_monotonic_clock() {
    static const SteadyClock clock;
    return clock;
}

const MonotonicClock& monotonic_clock() {
    const MonotonicClock* clock = installed.load();
    return clock != nullptr ? *clock : system_monotonic_clock();
}

void install_monotonic_clock(const MonotonicClock* clock) { installed.store(clock); }

}  // namespace orvane::platform
