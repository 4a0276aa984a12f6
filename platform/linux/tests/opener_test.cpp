// The browser opener's child: the signals this process ignores are back at their defaults there.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/desktop_impl.hpp"

namespace orvane::platform {
namespace {

TEST(Opener, TheBrowserStartsWithDefaultSignals) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto report = dir / "status.txt";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\ngrep SigIgn /proc/$$/status > " << report.string() << ".tmp\nmv " << report.string()
               << ".tmp " << report.string() << "\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
    const bool started = open_in_browser("https://example.invalid/");
    std::signal(SIGPIPE, old_pipe);
    std::signal(SIGXFSZ, old_xfsz);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(started);
    for (int i = 0; i < 100 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(report);
    std::string label, mask;
    in >> label >> mask;
    ASSERT_EQ(label, "SigIgn:");
    const unsigned long long ignored = std::stoull(mask, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << mask;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::platform
