// The desktop opener's child, seen from a stand-in xdg-open placed first on PATH: one argument,
// only descriptors 0-2, default signals, and refusals before anything starts.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fake/fake_opener.hpp"
#include "platform/opener.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

struct Opener : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("orvane-opener-" + std::to_string(::getpid()));
    fs::path report = dir / "report.txt";
    // Run by hand with no PATH at all, the stand-in's own ls, grep and mv come from the system's
    // folders; PATH is put back as it was, unset too.
    std::optional<std::string> old_path = [] {
        const char* p = std::getenv("PATH");
        return p ? std::optional<std::string>(p) : std::nullopt;
    }();

    void SetUp() override {
        fs::create_directories(dir);
        std::ofstream script(dir / "xdg-open");
        // The descriptors are listed first, before any redirection of the shell's own; the
        // report is renamed last, so the test never reads half of it.
        const std::string r = report.string();
        script << "#!/bin/sh\nls -l /proc/$$/fd > " << r << ".fds\ngrep SigIgn /proc/$$/status > " << r
               << ".sig\nprintf 'argc=%s\\narg=%s\\n' \"$#\" \"$1\" > " << r << ".tmp\nmv " << r << ".tmp " << r
               << "\n";
        script.close();
        fs::permissions(dir / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (dir.string() + ":" + old_path.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        if (old_path) ::setenv("PATH", old_path->c_str(), 1);
        else ::unsetenv("PATH");
        fs::remove_all(dir);
    }
    std::string wait_report() {
        for (int i = 0; i < 200 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(report);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Opener, TheChildGetsOneArgumentOnlyLowDescriptorsAndDefaultSignals) {
    // A descriptor left open without close-on-exec must not reach the browser.
    { std::ofstream(dir / "leak-marker") << "x"; }
    const int leaked = ::open((dir / "leak-marker").c_str(), O_RDONLY);
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
    const auto started = linux_opener().open_url("https://example.invalid/a b;$(x)");
    std::signal(SIGPIPE, old_pipe);
    std::signal(SIGXFSZ, old_xfsz);
    ::close(leaked);
    ASSERT_TRUE(started.has_value()) << started.error();
    const std::string r = wait_report();
    EXPECT_NE(r.find("argc=1\n"), std::string::npos) << r;
    EXPECT_NE(r.find("arg=https://example.invalid/a b;$(x)\n"), std::string::npos) << r;
    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string sig = slurp(report.string() + ".sig").substr(7);
    // Only the shell's own descriptors may be open besides 0-2: its script and /dev/null or the
    // report as saved copies of its redirections; nothing of ours, no pipe or socket.
    std::istringstream listing(slurp(report.string() + ".fds"));
    for (std::string line; std::getline(listing, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t space = line.rfind(' ', arrow - 1);
        if (std::stoi(line.substr(space + 1, arrow - space - 1)) <= 2) continue;  // stderr stays ours
        EXPECT_EQ(line.find("leak-marker"), std::string::npos) << line;
        EXPECT_EQ(line.find("pipe:"), std::string::npos) << line;
        EXPECT_EQ(line.find("socket:"), std::string::npos) << line;
    }
    const unsigned long long ignored = std::stoull(sig, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << sig;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << sig;
}

TEST_F(Opener, AFolderIsHandedOnAsItsAbsolutePath) {
    ASSERT_TRUE(linux_opener().open_folder(dir / "notes-1 (2)").has_value());
    EXPECT_NE(wait_report().find("arg=" + (dir / "notes-1 (2)").string() + "\n"), std::string::npos);
}

TEST_F(Opener, RefusalsStartNothing) {
    for (const char* url : {"HTTPS://example.org", "ftp://example.org", "mailto:a@b.c", "javascript:alert(1)",
                            "https://example.org/\nx", " https://example.org"})
        EXPECT_FALSE(linux_opener().open_url(url).has_value()) << url;
    EXPECT_FALSE(linux_opener().open_folder("relative/folder").has_value());
    EXPECT_FALSE(linux_opener().open_folder("/tmp/a\nb").has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(report));
}

TEST_F(Opener, AMissingProgramIsAnError) {
    ::setenv("PATH", dir.string().c_str(), 1);
    fs::remove(dir / "xdg-open");
    EXPECT_FALSE(linux_opener().open_url("https://example.org/").has_value());
}

TEST(FakeOpener, RecordsCallsAndRefusesWhatTheRealOneRefuses) {
    FakeOpener fake;
    ASSERT_TRUE(fake.open_url("http://example.org/").has_value());
    ASSERT_TRUE(fake.open_folder("/data/notes-1").has_value());
    EXPECT_FALSE(fake.open_url("file:///etc/passwd").has_value());
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"url http://example.org/", "folder /data/notes-1"}));
    fake.fail_with("no");
    EXPECT_FALSE(fake.open_folder("/x").has_value());
}

}  // namespace
}  // namespace orvane::platform
