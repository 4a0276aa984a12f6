// The wall clock that the served and headless hosts take from ORVANE_FAKE_NOW and
// ORVANE_FAKE_CLOCK_RATE: pinned, running fast from the pinned instant, or none at all.
#include <stdlib.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.hpp"

namespace orvane::platform {
namespace {

struct Env {
    Env(const char* now, const char* rate) {
        set("ORVANE_FAKE_NOW", now);
        set("ORVANE_FAKE_CLOCK_RATE", rate);
    }
    ~Env() {
        unsetenv("ORVANE_FAKE_NOW");
        unsetenv("ORVANE_FAKE_CLOCK_RATE");
    }
    static void set(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
};

TEST(FakeClockEnv, PinnedRunningOrNone) {
    constexpr int64_t kPinned = 1798632000;  // 2026-12-30T12:00:00Z
    enum class Kind { none, pinned, fast };
    struct Case {
        const char* now;
        const char* rate;
        Kind kind;
    } cases[] = {
        {nullptr, nullptr, Kind::none},
        {"not a time", nullptr, Kind::none},
        {"2026-12-30T12:00:00Z", nullptr, Kind::pinned},
        // A rate out of range or not a whole number leaves the clock as it would be without it.
        {"2026-12-30T12:00:00Z", "1", Kind::pinned},
        {"2026-12-30T12:00:00Z", "10001", Kind::pinned},
        {"2026-12-30T12:00:00Z", "6x", Kind::pinned},
        {nullptr, "abc", Kind::none},
        {"2026-12-30T12:00:00Z", "10000", Kind::fast},
        {nullptr, "10000", Kind::fast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now ? c.now : "(unset)") + " at " + (c.rate ? c.rate : "(unset)"));
        Env env(c.now, c.rate);
        auto clock = fake_clock_from_env();
        if (c.kind == Kind::none) {
            EXPECT_EQ(clock, nullptr);
            continue;
        }
        ASSERT_NE(clock, nullptr);
        const core::UtcTime first = clock->now_utc();
        if (c.now && c.kind == Kind::pinned) {
            EXPECT_EQ(first.secs, kPinned);
        }
        if (c.now && c.kind == Kind::fast) {
            EXPECT_LT(first.secs - kPinned, 5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int64_t moved = clock->now_utc().secs - first.secs;
        // Five milliseconds at ten thousand times are fifty seconds.
        if (c.kind == Kind::pinned) {
            EXPECT_EQ(moved, 0);
        } else {
            EXPECT_GE(moved, 49);
        }
    }
}

}  // namespace
}  // namespace orvane::platform
