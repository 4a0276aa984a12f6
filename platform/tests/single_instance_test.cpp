// The Linux single-instance lock: one holder per data folder, the "show" hand-over, release.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fake_single_instance.hpp"
#include "platform/single_instance.hpp"

namespace orvane::platform {
namespace {

std::filesystem::path temp_dir() {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("orvane-si-" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
}

bool wait_for(const std::atomic<int>& v, int want) {
    for (int i = 0; i < 200 && v.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return v.load() >= want;
}

TEST(SingleInstance, SecondAcquireOnTheSameFolderHandsOverShow) {
    const auto root = temp_dir();
    auto si = make_linux_single_instance(root / "run");
    std::filesystem::create_directories(root / "run");
    std::atomic<int> shown{0};
    auto first = si->acquire("app.orvane", root / "data", [&] { ++shown; });
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->lock);

    auto second = si->acquire("app.orvane", root / "data", [] { FAIL() << "a second start never listens"; });
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->lock);
    EXPECT_TRUE(wait_for(shown, 1));

    // Another folder, or another identifier, is another instance.
    auto other = si->acquire("app.orvane", root / "data2", [] {});
    ASSERT_TRUE(other && other->lock);

    // Released, the folder can be taken again (the old socket file is replaced).
    first->lock.reset();
    auto again = si->acquire("app.orvane", root / "data", [] {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->lock);
    again->lock.reset();
    other->lock.reset();
    std::filesystem::remove_all(root);
}

TEST(SingleInstance, SocketNameIsShortAndKeyedByFolder) {
    const std::string a = instance_socket_name("app.orvane", "/tmp/x/app.orvane");
    const std::string b = instance_socket_name("app.orvane", "/tmp/y/app.orvane");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("app.orvane-"));
    EXPECT_EQ(a.size(), std::string("app.orvane-").size() + 16 + 5);
    EXPECT_EQ(instance_socket_name("app.orvane", std::string(300, 'd')).size(), a.size());
}

TEST(SingleInstance, FallbackFolderIsPrivate) {
    // Without XDG_RUNTIME_DIR the socket goes to /tmp/orvane-<uid>, made 0700.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string keep = saved ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    const auto root = temp_dir();
    auto si = make_linux_single_instance();
    auto r = si->acquire("app.orvane.test", root / "data", [] {});
    if (!keep.empty()) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    ASSERT_TRUE(r) << r.error();
    const auto dir = std::filesystem::path("/tmp/orvane-" + std::to_string(getuid()));
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    r->lock.reset();
    std::filesystem::remove_all(root);
}

TEST(FakeSingleInstance, FirstWinsLaterOnesShow) {
    FakeSingleInstance si;
    int shown = 0;
    auto a = si.acquire("id", "/d", [&] { ++shown; });
    auto b = si.acquire("id", "/d", [] {});
    EXPECT_TRUE(a->lock);
    EXPECT_FALSE(b->lock);
    EXPECT_EQ(shown, 1);
    a->lock.reset();
    EXPECT_TRUE(si.acquire("id", "/d", [] {})->lock);
}

}  // namespace
}  // namespace orvane::platform
