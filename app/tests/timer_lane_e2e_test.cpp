// Timer actions through the shipped program's headless host while service calls hang on a fake
// service that never answers them: the actions must not wait behind those calls.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/dispatch/json.hpp"
#include "app/tests/build_paths.hpp"
#include "app/tests/fake_service.hpp"
#include "app/tests/process.hpp"
#include "app/tests/sqlite_cli.hpp"
#include "app/tests/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeService;

using testing::sqlite;

TEST(TimerLaneE2E, TimerActionsAnswerWhileFourServiceCallsHang) {
    std::optional<FakeService> service(std::in_place);
    // Held until the service stops: longer than any wait of the test.
    for (int i = 0; i < 4; ++i) {
        FakeResponse never;
        never.status = 503;
        never.delay = std::chrono::minutes(10);
        service->fault("/auth/login", never);
    }
    const fs::path home = testing::temp_dir("timer-lane");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""},
                                                 {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}};
    {
        auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                         R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n");
        ASSERT_EQ(done.code, 0) << done.err;
        sqlite(home / "app.orvane" / "guest.db",
               "UPDATE settings SET value='" + service->base_url() + "' WHERE key='api_url'");
    }

    testing::Child c = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    for (int id = 1; id <= 4; ++id)
        c.write(R"({"id":)" + std::to_string(id) +
                R"(,"cmd":"auth_login","args":{"email":"u@example.test","password":"pw"}})" "\n");
    // All four are in the service's hands before the timer is touched.
    for (int i = 0; i < 2000 && service->requests_to("/auth/login").size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service->requests_to("/auth/login").size(), 4u);

    const std::vector<std::string> actions{"timer_start", "timer_pause", "timer_resume", "timer_set_task",
                                           "timer_skip",  "timer_next",  "timer_stop"};
    int id = 10;
    for (const std::string& a : actions) c.write(R"({"id":)" + std::to_string(id++) + R"(,"cmd":")" + a + R"(","args":{}})" "\n");

    // Every timer action answers, in the order sent, before any of the hanging calls.
    std::vector<int> answered;
    while (answered.size() < actions.size()) {
        const std::string line = c.read_line(60000);
        ASSERT_FALSE(line.empty()) << "no answer after " << answered.size() << " timer actions";
        Json j = Json::parse(line, nullptr, false);
        if (!j.is_object() || !j.contains("id")) continue;
        const int got = j["id"].get<int>();
        ASSERT_GE(got, 10) << "a hanging service call answered first: " << line;
        EXPECT_TRUE(j.contains("ok")) << line;
        answered.push_back(got);
    }
    EXPECT_EQ(answered, (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(service->requests_to("/auth/login").size() == 4u);

    // The service goes away: the hanging calls end and the program exits.
    service.reset();
    auto done = c.finish();
    EXPECT_EQ(done.code, 0) << done.err;
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
