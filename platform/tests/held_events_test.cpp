// What a page is handed when it first listens to a name: the latest few sent before, in order,
// and nothing held for that name afterwards.
#include <gtest/gtest.h>

#include "platform/held_events.hpp"

namespace orvane::platform {
namespace {

std::vector<std::string> payloads(const std::deque<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.payload);
    return out;
}

TEST(HeldEvents, TheLatestFewPerNameAreHandedOverOnceThenNoneAreHeld) {
    HeldEvents held;
    for (size_t i = 1; i <= HeldEvents::kPerName + 2; ++i) held.hold({"tick", std::to_string(i), ""});
    held.hold({"other", "x", ""});
    std::vector<std::string> latest;
    for (size_t i = 3; i <= HeldEvents::kPerName + 2; ++i) latest.push_back(std::to_string(i));
    EXPECT_EQ(payloads(held.listened("tick")), latest);
    // Listened to once: nothing is held for it again, even when the page stops listening.
    held.hold({"tick", "late", ""});
    EXPECT_TRUE(held.listened("tick").empty());
    EXPECT_EQ(payloads(held.listened("other")), std::vector<std::string>{"x"});
    EXPECT_TRUE(held.listened("never").empty());
}

}  // namespace
}  // namespace orvane::platform
