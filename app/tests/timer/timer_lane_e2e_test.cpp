// Async commands through the shipped program's headless host while service calls hang on a fake
// service that never answers them: the timer actions, the local commands and the other service
// calls must not wait behind those calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/sqlite_cli.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeService;

using testing::sqlite;

// The shipped program over a fake service whose first four sign-ins never answer, all four
// already in the service's hands.
struct FourHang {
    std::optional<FakeService> service{std::in_place};
    fs::path home = testing::temp_dir("timer-lane");
    std::optional<testing::Child> child;

    void start() {
        // Held until the service stops: longer than any wait of the test.
        for (int i = 0; i < 4; ++i) {
            FakeResponse never;
            never.status = 503;
            never.delay = std::chrono::minutes(10);
            service->fault("/auth/login", never);
        }
        const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""},
                                                     {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}};
        {
            auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                             R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n");
            ASSERT_EQ(done.code, 0) << done.err;
            sqlite(home / "app.orvane" / "guest.db",
                   "UPDATE settings SET value='" + service->base_url() + "' WHERE key='api_url'");
        }
        child.emplace(testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env));
        for (int id = 1; id <= 4; ++id) sign_in(id);
        for (int i = 0; i < 2000 && service->requests_to("/auth/login").size() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(service->requests_to("/auth/login").size(), 4u);
    }
    void sign_in(int id) {
        child->write(R"({"id":)" + std::to_string(id) +
                     R"(,"cmd":"auth_login","args":{"email":"u@example.test","password":"pw"}})" "\n");
    }
    void send(int id, const std::string& cmd, const std::string& args = "{}") {
        child->write(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}\n");
    }
    // The ids of the next `count` answers, in the order they came; none may be a hanging call's.
    std::vector<int> answers(size_t count) {
        std::vector<int> answered;
        while (answered.size() < count) {
            const std::string line = child->read_line(60000);
            EXPECT_FALSE(line.empty()) << "no answer after " << answered.size();
            if (line.empty()) break;
            Json j = Json::parse(line, nullptr, false);
            if (!j.is_object() || !j.contains("id")) continue;
            const int got = j["id"].get<int>();
            EXPECT_GE(got, 10) << "a hanging service call answered first: " << line;
            EXPECT_TRUE(j.contains("ok") || j.contains("err")) << line;
            answered.push_back(got);
        }
        return answered;
    }
    ~FourHang() {
        // The service goes away: the hanging calls end and the program exits.
        service.reset();
        if (child) {
            auto done = child->finish();
            EXPECT_EQ(done.code, 0) << done.err;
        }
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

TEST(TimerLaneE2E, TimerActionsAnswerWhileFourServiceCallsHang) {
    FourHang h;
    ASSERT_NO_FATAL_FAILURE(h.start());
    const std::vector<std::string> actions{"timer_start", "timer_pause", "timer_resume", "timer_set_task",
                                           "timer_skip",  "timer_next",  "timer_stop"};
    int id = 10;
    for (const std::string& a : actions) h.send(id++, a);
    // Every timer action answers, in the order sent, before any of the hanging calls.
    EXPECT_EQ(h.answers(actions.size()), (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(h.service->requests_to("/auth/login").size(), 4u);
}

// The other async commands, local or not, do not queue behind the hanging calls either: a fifth
// sign-in reaches the service and is answered, and so is everything else.
TEST(TimerLaneE2E, OtherAsyncCommandsAnswerWhileFourServiceCallsHang) {
    FourHang h;
    ASSERT_NO_FATAL_FAILURE(h.start());
    h.send(10, "apps_seen");
    h.send(11, "auth_status");
    h.send(12, "shop_buy", R"({"code":"no_such_item"})");
    h.send(13, "overlay_spend_token");
    h.send(14, "usage_ingest");
    h.sign_in(15);
    std::vector<int> got = h.answers(6);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(h.service->requests_to("/auth/login").size(), 5u);
}

}  // namespace
}  // namespace orvane::app
