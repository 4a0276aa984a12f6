// Sending shared-focus actions from a device that follows the shared timer, and the replay of
// requests in doubt, against the fake service's focus relay. The pull is not running: the test
// puts the shared state a pull would have learned in place itself.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

#include "app/account/auth.hpp"
#include "app/cmd/timer_profiles.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_replay.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"
#include "app/shared_focus/shared_focus_send.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

constexpr char kFocus[] = "owner-device:1767225600000";

struct Events : platform::EventListener {
    std::mutex mu;
    std::vector<platform::Event> seen;
    void deliver(const platform::Event& e) override {
        std::lock_guard lock(mu);
        seen.push_back(e);
    }
    std::vector<std::string> statuses() {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& e : seen)
            if (e.name == "shared:action") {
                const Json v = Json::parse(e.payload, nullptr, false);
                out.push_back(v.is_object() ? v.value("status", "?") : "null");
            }
        return out;
    }
};

struct SharedFocusSend : ::testing::Test {
    FakeService service;
    testing::TestApp t{false};
    Events events;

    SharedFocusSend() {
        t.clock.set(core::UtcTime::from_unix(1767225610, 250'000'000));
        t.start(true);
        {
            auto state = lock_state(*t.app->state());
            EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
        }
        service.add_account("s@x.example", "pw");
        EXPECT_TRUE(call("auth_login", {{"email", "s@x.example"}, {"password", "pw"}}).ok);
        t.app->events().attach(&events);
        follow(false);
    }
    ~SharedFocusSend() override {
        t.app->events().detach(&events);
        reset_shared_focus();
    }

    // What a pull of a state document naming another owner leaves behind.
    void follow(bool owner) {
        auto shared = lock_shared_focus();
        shared->payload_id = kFocus;
        shared->generation = session_generation(*t.app);
        shared->revision = 5;
        shared->owner = owner;
    }
    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    std::vector<FakeService::Json> actions_posted() {
        std::vector<FakeService::Json> out;
        for (const auto& l : service.focus().log())
            if (l.method == "POST" && l.target == "/focus/action") out.push_back(l.body);
        return out;
    }
    // request_id|action|status|focus_id|submitted_at, oldest first.
    std::vector<std::string> rows() {
        auto state = lock_state(*t.app->state());
        std::vector<std::string> out;
        auto stmt = state->store->prepare(
            "SELECT request_id||'|'||action||'|'||status||'|'||focus_id||'|'||submitted_at FROM local_focus_requests "
            "ORDER BY submitted_at");
        while (stmt) {
            auto more = stmt->step();
            if (!more || !*more) break;
            out.push_back(stmt->get<std::string>(0));
        }
        return out;
    }
    PullContext context(Json document) {
        PullContext c;
        c.base_url = service.base_url();
        c.token = "unused";
        {
            auto a = app_auth(*t.app)->lock();
            c.token = *app_auth(*t.app)->session().access_token;
        }
        c.device_id = "this-device";
        c.state = std::make_shared<const Json>(std::move(document));
        c.generation = session_generation(*t.app);
        return c;
    }
};

TEST_F(SharedFocusSend, AFollowersPauseBecomesARequestAndLeavesTheTimerAlone) {
    const auto before = call("timer_snapshot");
    auto paused = call("timer_pause");
    ASSERT_TRUE(paused.ok) << paused.body;
    EXPECT_EQ(paused.body, before.body) << "the local timer is unchanged";
    EXPECT_EQ(events.statuses(), (std::vector<std::string>{"sending", "pending"}));
    const auto posted = actions_posted();
    ASSERT_EQ(posted.size(), 1u);
    const std::string id = posted[0]["request_id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(posted[0].dump(), FakeService::Json({{"focus_id", kFocus}, {"request_id", id}, {"action", "pause"}}).dump());
    EXPECT_EQ(rows(), (std::vector<std::string>{id + "|pause|pending|" + kFocus + "|2026-01-01T00:00:10.250+00:00"}));
    // The owner's receipt settles it; the page hears of it.
    auto ok = replay_focus_requests(
        *t.app, context({{"revision", 6}, {"payload", {{"id", kFocus}}}, {"receipts", {{{"request_id", id}, {"status", "applied"}}}}}));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(rows()[0], id + "|pause|applied|" + kFocus + "|2026-01-01T00:00:10.250+00:00");
    EXPECT_EQ(actions_posted().size(), 1u) << "a receipt settles without a POST";
}

TEST_F(SharedFocusSend, TheActionTextsOfEachCommand) {
    ASSERT_TRUE(call("timer_set_task", {{"taskId", 42}}).ok);
    ASSERT_TRUE(call("timer_set_task", {{"taskId", nullptr}}).ok);
    ASSERT_TRUE(call("timer_next").ok);
    ASSERT_TRUE(call("timer_skip").ok);
    ASSERT_TRUE(call("timer_stop").ok);
    std::vector<std::string> sent;
    for (const auto& b : actions_posted()) sent.push_back(b["action"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"task:42", "task:none", "skip", "skip", "stop"}));

    // The owner runs its timer commands itself, yet still hands a profile choice on.
    follow(true);
    ASSERT_TRUE(call("timer_start").ok);
    EXPECT_EQ(actions_posted().size(), 5u);
    ASSERT_TRUE(call("timer_pause").ok);
    EXPECT_EQ(actions_posted().size(), 5u);
    // Rows are ordered by their time: the choice comes a moment later.
    t.clock.set(core::UtcTime::from_unix(1767225611));
    std::string scope;
    {
        auto state = lock_state(*t.app->state());
        scope = cmd::database_scope(*state->store);
    }
    auto chosen = call("timer_profiles_action",
                       {{"action", "custom"}, {"generation", session_generation(*t.app)}, {"scope", scope}});
    ASSERT_TRUE(chosen.ok) << chosen.body;
    EXPECT_EQ(Json::parse(chosen.body)["waiting"], true);
    const auto profile = actions_posted().back();
    EXPECT_EQ(profile["action"], "profile");
    ASSERT_TRUE(profile["profile"].is_object());
    const std::string last = rows().back();
    EXPECT_NE(last.find("|profile:{"), std::string::npos) << last;
    EXPECT_EQ(shared_action_status(*t.app).value()["action"], "profile");
}

TEST_F(SharedFocusSend, AServiceOutOfReachLeavesTheRequestInDoubtUntilTheReplaySendsItAgain) {
    testing::FakeResponse cut;
    cut.reset = true;
    service.fault("/focus/action", cut);
    auto paused = call("timer_pause");
    EXPECT_FALSE(paused.ok);
    EXPECT_TRUE(paused.body.starts_with("сервер недоступен: ")) << paused.body;
    ASSERT_EQ(rows().size(), 1u);
    const std::string id = rows()[0].substr(0, 32);
    EXPECT_NE(rows()[0].find("|pause|uncertain|"), std::string::npos);
    EXPECT_EQ(events.statuses(), (std::vector<std::string>{"sending", "uncertain"}));

    auto ok = replay_focus_requests(*t.app, context({{"revision", 5}, {"payload", {{"id", kFocus}}}}));
    ASSERT_TRUE(ok) << ok.error();
    const auto posted = actions_posted();
    ASSERT_EQ(posted.size(), 1u) << "the cut request never reached the relay";
    EXPECT_EQ(posted[0].dump(), FakeService::Json({{"focus_id", kFocus}, {"request_id", id}, {"action", "pause"}}).dump());
    EXPECT_NE(rows()[0].find("|pause|pending|"), std::string::npos);

    // Another error of the service: refused for good.
    service.fault("/focus/action", FakeService::api_error(500, "internal", "down"));
    EXPECT_FALSE(call("timer_skip").ok);
    EXPECT_NE(rows()[1].find("|skip|superseded|"), std::string::npos) << rows()[1];
}

// Quitting while the service holds a replayed request: the transfer stops soon after the flag,
// nothing further is sent and the request stays in doubt for the next start.
TEST_F(SharedFocusSend, AReplayStopsSoonWhenTheProgramQuits) {
    testing::FakeResponse cut;
    cut.reset = true;
    service.fault("/focus/action", cut);
    EXPECT_FALSE(call("timer_pause").ok);
    service.fault("/focus/action", cut);
    EXPECT_FALSE(call("timer_skip").ok);
    ASSERT_EQ(rows().size(), 2u);
    testing::FakeResponse held;
    held.delay = std::chrono::milliseconds(60000);
    service.fault("/focus/action", held);
    const size_t before = service.requests().size();
    std::atomic<bool> cancel{false};
    std::expected<void, std::string> result;
    std::thread replay([&] {
        result = replay_focus_requests(*t.app, context({{"revision", 5}, {"payload", {{"id", kFocus}}}}), &cancel);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service.requests().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(service.requests().size(), before) << "the replay never sent";
    const auto t0 = std::chrono::steady_clock::now();
    cancel.store(true);
    replay.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(result);
    EXPECT_EQ(service.requests().size(), before + 1) << "no request after the flag";
    for (const auto& row : rows()) EXPECT_NE(row.find("|uncertain|"), std::string::npos) << row;
}

TEST_F(SharedFocusSend, TheSignInTheCallerExpectsAndAFocusOfAnotherSignIn) {
    auto sent = send_focus_action(*t.app, session_generation(*t.app) + 1, "pause", false);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "аккаунт сменился");
    EXPECT_TRUE(rows().empty());
    // A focus learned under another sign-in: the command runs here.
    {
        auto shared = lock_shared_focus();
        shared->generation += 7;
    }
    EXPECT_EQ(send_focus_action(*t.app, std::nullopt, "pause", false).value(), false);
    reset_shared_focus();
    EXPECT_EQ(send_focus_action(*t.app, std::nullopt, "pause", true).value(), false);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(actions_posted().empty());
}

TEST_F(SharedFocusSend, BodiesOfTheReplayedActions) {
    auto body = shared_action_body("f", "r", R"(profile:{"a":[1,2]})");
    ASSERT_TRUE(body);
    EXPECT_EQ(dump_json(*body), R"({"focus_id":"f","request_id":"r","action":"profile","profile":{"a":[1,2]}})");
    EXPECT_EQ(dump_json(*shared_action_body("f", "r", "profile")), R"({"focus_id":"f","request_id":"r","action":"profile"})");
    EXPECT_EQ(dump_json(*shared_action_body("f", "r", "task:7")), R"({"focus_id":"f","request_id":"r","action":"task:7"})");
    EXPECT_FALSE(shared_action_body("f", "r", "profile:{oops"));
}

TEST_F(SharedFocusSend, AReplayPassTakesTheTwentyOldestAndStopsAtANewerDocument) {
    {
        auto state = lock_state(*t.app->state());
        for (int i = 0; i < 25; ++i) {
            char at[64];
            std::snprintf(at, sizeof at, "2026-01-01T00:00:%02d+00:00", i);
            const std::string id = std::string(30, '0') + (i < 10 ? "0" : "") + std::to_string(i);
            const std::string focus = i == 3 ? "older:1" : kFocus;
            const std::string action = i == 4 ? "profile:{bad" : "pause";
            ASSERT_TRUE(insert_focus_request(*state->store, id, action, focus, at));
            if (i == 1) {
                ASSERT_TRUE(set_focus_request_status(*state->store, id, "pending"));
            }
        }
    }
    const std::string r0 = std::string(30, '0') + "00", r1 = std::string(30, '0') + "01";
    auto ok = replay_focus_requests(*t.app, context({{"revision", 5},
                                                     {"payload", {{"id", kFocus}}},
                                                     {"receipts",
                                                      {{{"request_id", r0}, {"status", "applied"}},
                                                       {{"request_id", r1}, {"status", 3}}}}}));
    ASSERT_TRUE(ok) << ok.error();
    const auto all = rows();
    EXPECT_NE(all[0].find("|applied|"), std::string::npos);
    EXPECT_NE(all[1].find("|pending|"), std::string::npos) << "a receipt without a text status";
    EXPECT_NE(all[3].find("|superseded|"), std::string::npos) << "another focus";
    EXPECT_NE(all[4].find("|superseded|"), std::string::npos) << "an unreadable profile";
    for (int i = 20; i < 25; ++i) EXPECT_NE(all[i].find("|sending|"), std::string::npos) << i;
    EXPECT_EQ(actions_posted().size(), 16u) << "20 looked at: 2 receipts, 2 superseded, 16 sent";

    // A newer document accepted by the pull meanwhile: the pass stops before its first request.
    {
        auto shared = lock_shared_focus();
        shared->revision = 9;
    }
    ASSERT_TRUE(replay_focus_requests(*t.app, context({{"revision", 5}, {"payload", {{"id", kFocus}}}})));
    EXPECT_EQ(actions_posted().size(), 16u);
    // Nobody shares a timer any more: every open request without a receipt is superseded, 20 a
    // pass (22 are open).
    ASSERT_TRUE(replay_focus_requests(*t.app, context({{"revision", 9}, {"payload", nullptr}})));
    EXPECT_NE(rows()[24].find("|sending|"), std::string::npos);
    ASSERT_TRUE(replay_focus_requests(*t.app, context({{"revision", 9}, {"payload", nullptr}})));
    for (const auto& row : rows())
        EXPECT_TRUE(row.find("|superseded|") != std::string::npos || row.find("|applied|") != std::string::npos) << row;
    EXPECT_EQ(actions_posted().size(), 16u);
}

}  // namespace
}  // namespace orvane::app
