// The release of the shared timer at exit: an owner stopped by the exit posts payload null with
// the revision as received; an open-ended focus or a device another one has taken over from
// sends no release; a service that holds its reply delays the exit by about 2 s, no more.
#include <gtest/gtest.h>

#include <mutex>

#include "app/account/auth.hpp"
#include "app/shell/exit.hpp"
#include "app/shell/tray.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

struct SharedFocusRelease : ::testing::Test {
    FakeService service;
    testing::TestApp t{false};

    SharedFocusRelease() {
        t.clock.set(core::UtcTime::from_unix(1767225600));
        t.start(true);
        {
            auto state = lock_state(*t.app->state());
            EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
        }
    }

    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    std::string device() {
        auto state = lock_state(*t.app->state());
        return *storage::ensure_device_id(*state->store);
    }
    void sign_in() {
        service.add_account("r@x.example", "pw");
        ASSERT_TRUE(call("auth_login", {{"email", "r@x.example"}, {"password", "pw"}}).ok);
    }
    void own_the_timer() {
        auto state = lock_state(*t.app->state());
        state->machine.shared_owner = true;
    }
    // What the next GET /focus/state answers.
    void answer_state(FakeService::Json v) { service.focus().script_state(std::move(v)); }
    std::vector<testing::SeenRequest> focus_requests() {
        std::vector<testing::SeenRequest> out;
        for (auto& r : service.requests())
            if (r.target.starts_with("/focus/state")) out.push_back(r);
        return out;
    }
};

TEST_F(SharedFocusRelease, AnOwnerStoppedByTheExitReleasesWithTheRevisionAsReceived) {
    sign_in();
    ASSERT_TRUE(call("timer_start").ok);
    own_the_timer();
    // A revision beyond the signed range is copied as it came.
    answer_state({{"owner_device", device()}, {"revision", 18446744073709551615ull}, {"payload", {{"id", "x"}}}});
    ASSERT_TRUE(run_exit_steps(*t.app));
    const auto seen = focus_requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/focus/state");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, R"({"device_id":")" + device() + R"(","revision":18446744073709551615,"payload":null})");
    EXPECT_FALSE(run_exit_steps(*t.app)) << "the exit runs once";
    EXPECT_EQ(focus_requests().size(), 2u);
}

TEST_F(SharedFocusRelease, TheTraysQuitReleasesBeforeTheLoopEnds) {
    sign_in();
    ASSERT_TRUE(call("timer_start").ok);
    own_the_timer();
    answer_state({{"owner_device", device()}, {"revision", 7}, {"payload", {{"id", "x"}}}});
    on_tray_menu_event(*t.app, "quit");
    const auto seen = focus_requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, R"({"device_id":")" + device() + R"(","revision":7,"payload":null})");
}

TEST_F(SharedFocusRelease, NoReleaseForAnOpenEndedFocusOrAnotherOwner) {
    sign_in();
    ASSERT_TRUE(call("timer_unplanned", {{"kind", "focus"}}).ok);
    own_the_timer();
    answer_state({{"owner_device", device()}, {"revision", 3}});
    ASSERT_TRUE(run_exit_steps(*t.app));
    EXPECT_TRUE(focus_requests().empty());
}

TEST_F(SharedFocusRelease, AnotherDeviceOwnsItNow) {
    sign_in();
    ASSERT_TRUE(call("timer_start").ok);
    own_the_timer();
    answer_state({{"owner_device", "other"}, {"revision", 3}});
    ASSERT_TRUE(run_exit_steps(*t.app));
    const auto seen = focus_requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
}

TEST_F(SharedFocusRelease, SignedOutOrNotTheOwnerSendsNothing) {
    ASSERT_TRUE(call("timer_start").ok);
    own_the_timer();
    answer_state({{"owner_device", device()}, {"revision", 3}});
    ASSERT_TRUE(run_exit_steps(*t.app));
    EXPECT_TRUE(focus_requests().empty());
}

TEST_F(SharedFocusRelease, AHeldReplyDelaysTheExitByTwoSecondsAtMost) {
    sign_in();
    ASSERT_TRUE(call("timer_start").ok);
    own_the_timer();
    auto held = FakeService::json_reply(200, {{"owner_device", device()}, {"revision", 1}});
    held.delay = 6s;
    service.fault("/focus/state", held);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_exit_steps(*t.app));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 3500ms);
    // The application goes away without waiting for the held reply either.
    const auto gone = std::chrono::steady_clock::now();
    t.app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - gone, 2500ms);
}

}  // namespace
}  // namespace orvane::app
