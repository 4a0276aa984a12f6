#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/fake/fake_monotonic.hpp"

namespace orvane::platform {
namespace {

class FastMonotonic final : public MonotonicClock {
public:
    explicit FastMonotonic(int64_t rate) : rate_(rate), start_(system_monotonic_clock().now()) {}
    std::chrono::nanoseconds now() const override {
        const auto real = system_monotonic_clock().now();
        return start_ + (real - start_) * rate_;
    }

private:
    int64_t rate_;
    std::chrono::nanoseconds start_;
};

}  // namespace

int64_t clock_rate_from_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return 0;
    int64_t rate = 0;
    const char* end = v + std::strlen(v);
    auto [ptr, ec] = std::from_chars(v, end, rate);
    if (ec != std::errc() || ptr != end || rate < 2 || rate > 10000) return 0;
    return rate;
}

std::unique_ptr<MonotonicClock> fast_monotonic_from_env() {
    const int64_t rate = clock_rate_from_env("ORVANE_FAKE_MONOTONIC_RATE");
    if (rate == 0) return nullptr;
    return std::make_unique<FastMonotonic>(rate);
}

}  // namespace orvane::platform
