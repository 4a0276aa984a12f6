// Two headless instances of the shipped program on one account of the fake service: the owner
// runs the timer, the follower's timer commands travel to it as focus requests, receipts settle
// them, a request sent while the service is out of reach is sent again by the replay, and the
// owner's end of input releases the shared timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeService;

struct Instance : testing::LineCalls {
    fs::path home = testing::temp_dir("focus-e2e");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}};

    ~Instance() {
        if (child.pid > 0) (void)child.finish();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void start(const std::string& api) {
        auto seeded = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                           R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n");
        ASSERT_EQ(seeded.code, 0) << seeded.err;
        testing::run_program({"/usr/bin/sqlite3", (home / "app.orvane" / "guest.db").string(),
                              "UPDATE settings SET value='" + api + "' WHERE key='api_url'"},
                             {}, "");
        child = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e["event"] == "shared:action" && e["payload"].is_object()) out.push_back(e["payload"]["status"]);
        return out;
    }
    // Asks until the snapshot satisfies `f`, for up to 15 s.
    template <class F>
    bool snapshot_until(F&& f) {
        for (int i = 0; i < 150; ++i) {
            const Json s = call("timer_snapshot");
            if (s.contains("ok") && f(s["ok"])) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    template <class F>
    bool status_until(F&& f) {
        for (int i = 0; i < 150; ++i) {
            (void)call("shared_action_status");
            const auto s = statuses();
            if (!s.empty() && f(s.back())) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

// The bodies posted to /focus/action for one request id, in order.
std::vector<std::string> action_bodies(FakeService& service, const std::string& request_id) {
    std::vector<std::string> out;
    for (const auto& r : service.requests_to("/focus/action")) {
        const Json body = Json::parse(r.body, nullptr, false);
        if (body.is_object() && body.value("request_id", "") == request_id) out.push_back(r.body);
    }
    return out;
}

bool all_equal(const std::vector<std::string>& v) {
    return std::adjacent_find(v.begin(), v.end(), std::not_equal_to<>()) == v.end();
}

// The statuses one after another, repeats merged: every pull reports the latest request again.
std::string walk(const std::vector<std::string>& statuses) {
    std::string out;
    std::string last;
    for (const auto& s : statuses) {
        if (s == last) continue;
        out += (out.empty() ? "" : " ") + s;
        last = s;
    }
    return out;
}

// The id of the latest request the follower was told of.
std::string latest_request_id(const Instance& i) {
    for (auto e = i.events.rbegin(); e != i.events.rend(); ++e)
        if ((*e)["event"] == "shared:action" && (*e)["payload"].is_object()) return (*e)["payload"]["request_id"];
    return {};
}

TEST(SharedFocusActions, AFollowersCommandsReachTheOwnerAndAReplayResendsWhatWasCutOff) {
    FakeService service;
    service.add_account("two@x.example", "pw");
    const Json login = {{"email", "two@x.example"}, {"password", "pw"}};
    Instance a, b;
    a.start(service.base_url());
    ASSERT_EQ(a.call("auth_login", login)["ok"]["signed_in"], true);
    ASSERT_TRUE(a.call("timer_start").contains("ok"));
    const int64_t user = *service.user_id("two@x.example");
    bool owned = false;
    for (int i = 0; i < 150 && !owned; ++i, std::this_thread::sleep_for(100ms)) {
        const auto doc = service.focus().document(user);
        owned = doc["owner_device"].is_string() && doc["payload"].is_object();
    }
    ASSERT_TRUE(owned) << "the owner published its focus";

    b.start(service.base_url());
    ASSERT_EQ(b.call("auth_login", login)["ok"]["signed_in"], true);
    ASSERT_TRUE(b.snapshot_until([](const Json& s) { return s["active"] == true && s["kind"] == "focus"; }))
        << "the follower mirrors the owner";

    // The follower's pause: its own snapshot unchanged, the request followed to "applied". The
    // pulls report the request meanwhile, and the replay may send it again beside the command,
    // with the same id and body.
    const Json paused = b.call("timer_pause");
    ASSERT_TRUE(paused.contains("ok")) << paused.dump();
    EXPECT_EQ(paused["ok"]["paused"], false);
    const std::string first = walk(b.statuses());
    EXPECT_TRUE(first == "sending pending" || first == "sending pending applied" || first == "sending applied")
        << first;
    const std::string pause_id = latest_request_id(b);
    EXPECT_TRUE(a.snapshot_until([](const Json& s) { return s["paused"] == true; })) << "the owner paused";
    EXPECT_TRUE(b.status_until([](const std::string& s) { return s == "applied"; }));
    EXPECT_TRUE(b.snapshot_until([](const Json& s) { return s["paused"] == true; })) << "the follower mirrors";
    const auto pauses = action_bodies(service, pause_id);
    ASSERT_FALSE(pauses.empty());
    EXPECT_TRUE(all_equal(pauses));
    EXPECT_EQ(Json::parse(pauses[0])["action"], "pause");

    // The service out of reach: the command's request in doubt. A replay pass beside the command
    // is cut off as well, so the command itself meets the outage.
    testing::FakeResponse cut;
    cut.reset = true;
    service.outage("/focus/action", cut);
    const Json resumed = b.call("timer_resume");
    ASSERT_TRUE(resumed.contains("err")) << resumed.dump();
    EXPECT_TRUE(resumed["err"].get<std::string>().starts_with("сервер недоступен: ")) << resumed.dump();
    EXPECT_EQ(b.statuses().back(), "uncertain");
    const std::string resume_id = latest_request_id(b);
    ASSERT_NE(resume_id, pause_id);

    // Back in reach: the replay sends it again with the same id and body, the owner resumes.
    service.end_outage("/focus/action");
    EXPECT_TRUE(a.snapshot_until([](const Json& s) { return s["paused"] == false; })) << "the owner resumed";
    EXPECT_TRUE(b.status_until([](const std::string& s) { return s == "applied"; }));
    const auto resumes = action_bodies(service, resume_id);
    EXPECT_GE(resumes.size(), 2u) << "the cut request and its replay";
    EXPECT_TRUE(all_equal(resumes));
    ASSERT_FALSE(resumes.empty());
    EXPECT_EQ(Json::parse(resumes[0])["action"], "resume");

    // The owner's end of input: its scheduled focus stopped, the shared timer released.
    auto done = a.child.finish();
    a.child.pid = -1;
    EXPECT_EQ(done.code, 0) << done.err;
    bool released = false;
    for (const auto& l : service.focus().log())
        if (l.method == "POST" && l.target == "/focus/state" && l.body.is_object() && !l.body.contains("protocol"))
            released = l.body["payload"].is_null() && l.body.contains("revision") && l.body["device_id"].is_string();
    EXPECT_TRUE(released);
}

}  // namespace
}  // namespace orvane::app
