// The sync check between two copies of the test build, each a headless program with its own
// data folder, signed in to one account of the fake service: B's own state pull confirms A's
// probe; with B gone the probe goes unanswered; a cancel, a repeated id and a refused probe.
#include <gtest/gtest.h>

#include <chrono>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeService;
using namespace std::chrono_literals;

// One running copy: lines in, answers matched by id.
struct Instance : testing::LineCalls {
    fs::path home = testing::temp_dir("diag-e2e");

    Instance() {
        child = testing::Child::start({ORVANE_TEST_APP_BINARY, "--headless"},
                                      {{"XDG_DATA_HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
                                       {"ORVANE_FAKE_LOCALE", ""}, {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}});
    }
    ~Instance() {
        stop();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void stop() {
        if (child.pid < 0) return;
        child.finish();
        child.pid = -1;
    }
    Json check_args(const std::string& id) {
        return {{"action", "check"}, {"requestId", id}, {"target", nullptr},
                {"generation", ok("draft_context").value("generation", Json())}};
    }
};

TEST(DiagnosticsE2E, TwoCopiesOfTheProgramCheckEachOther) {
    FakeService service;
    service.add_account("a@x.example", "pw");
    service.extra([](const testing::SeenRequest& r) -> std::optional<FakeResponse> {
        if (r.target == "/focus/ready") return FakeService::json_reply(200, {{"configured", true}, {"devices", 1}});
        return std::nullopt;
    });
    Instance a, b;
    for (Instance* i : {&a, &b}) i->ok("settings_set", {{"key", "api_url"}, {"value", service.base_url()}});

    // Signed out: the not-checked report, and nothing reaches the service.
    const size_t before = service.requests().size();
    Json report = a.ok("sync_diagnostics", a.check_args("signed-out-1"));
    EXPECT_EQ(report["signed_in"], false);
    EXPECT_EQ(report["server"], "not_checked");
    EXPECT_EQ(report["peer"], "not_checked");
    EXPECT_EQ(service.requests().size(), before);

    for (Instance* i : {&a, &b}) {
        i->ok("auth_login", {{"email", "a@x.example"}, {"password", "pw"}});
        i->ok("settings_set", {{"key", "api_url"}, {"value", service.base_url()}});
        i->ok("sync_now");  // the round's touch names the device
    }

    report = a.ok("sync_diagnostics", a.check_args("check-1"));
    EXPECT_EQ(report["server"], "ready");
    EXPECT_EQ(report["peer"], "confirmed") << report.dump();
    EXPECT_TRUE(report["peer_ms"].is_number_integer());
    EXPECT_EQ(report["background"], Json({{"configured", true}, {"devices", 1}}));
    EXPECT_TRUE(report["local"].is_object());
    EXPECT_EQ(report["version"], std::string(kVersion));
    ASSERT_FALSE(service.requests_to("/account/probes/ack").empty());

    // A cancel during the polls answers cancelled; the same id then runs again.
    service.fault("/account/probes/check-2", [] {
        FakeResponse slow = FakeService::json_reply(200, {{"confirmed", false}, {"expired", false}});
        slow.delay = 1500ms;
        return slow;
    }());
    const int running = a.send("sync_diagnostics", a.check_args("check-2"));
    while (service.requests_to("/account/probes/check-2").empty()) std::this_thread::sleep_for(20ms);
    const Json twice = a.call("sync_diagnostics", a.check_args("check-2"));
    EXPECT_EQ(twice.value("err", ""), "diagnostic already running");
    EXPECT_EQ(a.ok("sync_diagnostics", {{"action", "cancel"}, {"requestId", "check-2"}}), Json(nullptr));
    EXPECT_EQ(a.wait(running).value("ok", Json()), Json({{"cancelled", true}}));
    EXPECT_EQ(a.ok("sync_diagnostics", a.check_args("check-2"))["peer"], "confirmed");

    service.fault("/account/probes", FakeService::api_error(500, "internal", "down"));
    EXPECT_EQ(a.ok("sync_diagnostics", a.check_args("check-3"))["peer"], "probe_unavailable");

    // B is gone: its probe stays unanswered until the deadline.
    b.stop();
    const auto started = std::chrono::steady_clock::now();
    report = a.ok("sync_diagnostics", a.check_args("check-4"));
    // A poll that happens to be in flight at the deadline is cut there: "connection_lost".
    EXPECT_TRUE(report["peer"] == "no_answer" || report["peer"] == "connection_lost") << report.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
    EXPECT_EQ(report["device"]["platform"], "Linux");
}

}  // namespace
}  // namespace orvane::app
