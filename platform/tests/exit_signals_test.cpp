// The exit signals: each of the three reaches the request once, off the signal handler, and a
// second signal ends the process by that signal.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/exit_signals.hpp"

namespace orvane::platform {
namespace {

bool handler_is_default(int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

TEST(ExitSignals, EachSignalAsksOnceOnTheReaderThread) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::promise<std::thread::id> asked;
        std::atomic<int> calls{0};
        {
            auto signals = ExitSignals::install([&] {
                if (calls.fetch_add(1) == 0) asked.set_value(std::this_thread::get_id());
            });
            ASSERT_TRUE(signals) << signals.error();
            EXPECT_FALSE(ExitSignals::install([] {}).has_value());  // one owner at a time
            ASSERT_EQ(::raise(sig), 0);
            auto when = asked.get_future();
            ASSERT_EQ(when.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_NE(when.get(), std::this_thread::get_id());
        }
        EXPECT_EQ(calls.load(), 1);
        EXPECT_TRUE(handler_is_default(sig));  // given back when the owner goes
    }
}

TEST(ExitSignals, ASecondSignalEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The request hangs, as a slow exit would; the second signal must not wait for it.
            auto signals = ExitSignals::install([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
            if (!signals) ::_exit(3);
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST(ExitSignals, CanBeInstalledAgainAfterTheOwnerWent) {
    std::atomic<int> calls{0};
    for (int round = 0; round < 2; ++round) {
        auto signals = ExitSignals::install([&] { ++calls; });
        ASSERT_TRUE(signals) << signals.error();
        ::raise(SIGINT);
        for (int i = 0; i < 500 && calls.load() <= round; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(calls.load(), 2);  // the count of signals seen starts again with each owner
}

}  // namespace
}  // namespace orvane::platform
