// The main page's boot answer: each part is what its own command answers, on a fresh profile and
// on one with a name, an English interface and a stored setting.
#include <gtest/gtest.h>

#include "app/ground/app.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

using testing::TestApp;

Json answer(TestApp& t, const std::string& command) { return testing::answer_json(*t.app, command); }

void expect_parts_match(TestApp& t) {
    const Json boot = answer(t, "boot_state");
    EXPECT_FALSE(boot.contains("failed")) << boot.dump();
    EXPECT_EQ(boot["settings"], answer(t, "settings_get_all"));
    EXPECT_EQ(boot["profile"], answer(t, "profile_get"));
    EXPECT_EQ(boot["auth"], answer(t, "auth_status"));
    EXPECT_EQ(boot["day_zone"], answer(t, "day_zone"));
}

TEST(CmdBootState, EachPartIsItsOwnCommandsAnswer) {
    TestApp t(true);
    expect_parts_match(t);
    ASSERT_TRUE(t.call("main", "profile_set_name", R"({"name":"Ада"})").ok);
    ASSERT_TRUE(t.call("main", "settings_set", R"({"key":"language","value":"en"})").ok);
    const Json boot = answer(t, "boot_state");
    EXPECT_EQ(boot["profile"]["name"], "Ада");
    EXPECT_EQ(boot["settings"]["language"], "en");
    EXPECT_EQ(boot["auth"]["signed_in"], false);
    expect_parts_match(t);
}

TEST(CmdBootState, OnlyTheMainWindowAsks) {
    TestApp t(true);
    for (const char* window : {"mini", "overlay"}) {
        const platform::Reply r = t.call(window, "boot_state");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, "Command boot_state not allowed by ACL") << window;
    }
}

}  // namespace
}  // namespace orvane::app
