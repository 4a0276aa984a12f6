// What a page is handed when it listens to a name: the latest few sent before, in order; nothing
// held for that name while a page that listened is alive; held again once it is gone, for the
// page that comes next (a reload, a page loaded anew after a crash, a new socket).
#include <gtest/gtest.h>

#include "platform/held_events.hpp"

namespace orvane::platform {
namespace {

std::vector<std::string> payloads(const std::deque<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.payload);
    return out;
}

TEST(HeldEvents, TheLatestFewPerNameAreHandedOverOnce) {
    HeldEvents held;
    for (size_t i = 1; i <= HeldEvents::kPerName + 2; ++i) held.hold({"tick", std::to_string(i), ""});
    held.hold({"other", "x", ""});
    std::vector<std::string> latest;
    for (size_t i = 3; i <= HeldEvents::kPerName + 2; ++i) latest.push_back(std::to_string(i));
    EXPECT_EQ(payloads(held.listened("tick")), latest);
    EXPECT_TRUE(held.listened("tick").empty());
    EXPECT_EQ(payloads(held.listened("other")), std::vector<std::string>{"x"});
    EXPECT_TRUE(held.listened("never").empty());
}

TEST(HeldEvents, HeldAgainOnceThePageThatListenedIsGone) {
    HeldEvents held;
    (void)held.listened("tick");
    // The page that listened is alive (it may have stopped listening): nothing is kept for it.
    held.hold({"tick", "while alive", ""});
    held.hold({"bell", "never listened", ""});
    // It reloads or its process crashes: what comes before the new page listens reaches it.
    held.page_gone();
    held.hold({"tick", "1", ""});
    held.hold({"tick", "2", ""});
    EXPECT_EQ(payloads(held.listened("tick")), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(payloads(held.listened("bell")), std::vector<std::string>{"never listened"});
    held.hold({"tick", "listened again", ""});
    EXPECT_TRUE(held.listened("tick").empty());
    // A second crash, the same again.
    held.page_gone();
    held.hold({"tick", "3", ""});
    EXPECT_EQ(payloads(held.listened("tick")), std::vector<std::string>{"3"});
}

// One window's pages in browser tabs, each its own page: a name is held while none alive has
// listened to it, and the one that listens first is handed what was held.
TEST(HeldEvents, AWindowOfSeveralPagesHoldsWhileNoneOfThemListened) {
    HeldEvents held;
    (void)held.listened("tick", 1);
    (void)held.listened("tick", 2);
    held.page_gone(1);
    held.hold({"tick", "2 still listens", ""});
    held.page_gone(2);
    held.hold({"tick", "none left", ""});
    held.page_gone(7);  // a page that never listened
    held.hold({"tick", "still none", ""});
    EXPECT_EQ(payloads(held.listened("tick", 3)), (std::vector<std::string>{"none left", "still none"}));
    EXPECT_TRUE(held.listened("tick", 4).empty());
}

}  // namespace
}  // namespace orvane::platform
