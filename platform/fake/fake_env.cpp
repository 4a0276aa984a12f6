// The ORVANE_FAKE_* variables that script the fakes of the headless and serve hosts.
#include <cstdlib>
#include <optional>

#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"
#include "platform/fake/fake_monotonic.hpp"

namespace orvane::platform {

namespace {

class FastClock final : public Clock {
public:
    FastClock(core::UtcTime from, int64_t rate)
        : from_nanos_(from.secs * 1'000'000'000 + from.nanos), rate_(rate), start_(system_monotonic_clock().now()) {}
    core::UtcTime now_utc() const override {
        return core::utc_from_unix_nanos(from_nanos_ + (system_monotonic_clock().now() - start_).count() * rate_);
    }

private:
    int64_t from_nanos_;
    int64_t rate_;
    std::chrono::nanoseconds start_;
};

}  // namespace

std::unique_ptr<Clock> fake_clock_from_env() {
    std::optional<core::UtcTime> from;
    if (const char* v = std::getenv("ORVANE_FAKE_NOW"); v != nullptr && *v != '\0') from = core::parse_utc(v);
    if (const int64_t rate = clock_rate_from_env("ORVANE_FAKE_CLOCK_RATE"); rate != 0)
        return std::make_unique<FastClock>(from.value_or(system_clock().now_utc()), rate);
    if (!from) return nullptr;
    return std::make_unique<FakeClock>(*from);
}

FakeLocale fake_locale_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_LOCALE");
    if (v == nullptr || *v == '\0') return FakeLocale{};
    return FakeLocale{std::string(v)};
}

}  // namespace orvane::platform
