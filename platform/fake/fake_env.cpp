// The ORVANE_FAKE_* variables that script the fakes of the headless and serve hosts.
#include <cstdlib>

#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_locale.hpp"

namespace orvane::platform {

std::unique_ptr<FakeClock> fake_clock_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_NOW");
    if (v == nullptr || *v == '\0') return nullptr;
    auto t = core::parse_utc(v);
    if (!t) return nullptr;
    return std::make_unique<FakeClock>(*t);
}

FakeLocale fake_locale_from_env() {
    const char* v = std::getenv("ORVANE_FAKE_LOCALE");
    if (v == nullptr || *v == '\0') return FakeLocale{};
    return FakeLocale{std::string(v)};
}

}  // namespace orvane::platform
