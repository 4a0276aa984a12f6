// The sync check and the probe answers in the process against the fake service: two copies of
// the program signed in to one account (the second's state pull answers what its documents
// list), each verdict the check can reach, cancels and refusals; which listed probes are
// answered and that one answer per probe is in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/account/auth.hpp"
#include "app/diagnostics/diagnostics.hpp"
#include "app/shared_focus/shared_focus_pull.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using testing::FakeResponse;
using testing::FakeService;
using namespace std::chrono_literals;

constexpr const char* kId = "0123456789abcdef0123456789abcdef";

FakeResponse slow(std::chrono::milliseconds delay, FakeResponse r = FakeService::json_reply(200, Json::object())) {
    r.delay = delay;
    return r;
}

struct Device {
    testing::TestApp t{true};
    explicit Device(FakeService& service) {
        t.clock.set(core::UtcTime::from_unix(1767225600));
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
    }
    App& app() { return *t.app; }
    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    Json ok(const std::string& command, const Json& args = Json::object()) {
        return testing::answer_json(*t.app, command, args);
    }
    std::string device_id() {
        auto state = lock_state(*t.app->state());
        return storage::ensure_device_id(*state->store).value();
    }
    uint64_t generation() { return session_generation(app()); }
    Json check_args(const char* id = kId) {
        return {{"action", "check"}, {"requestId", id}, {"target", nullptr}, {"generation", generation()}};
    }
    platform::Reply check(const char* id = kId) { return call("sync_diagnostics", check_args(id)); }
};

struct DiagnosticsTest : ::testing::Test {
    FakeService service;
    int64_t user = service.add_account("a@x.example", "pw");
    Device a{service};
    Device b{service};
    std::atomic<bool> answering{false};
    std::thread pull;

    ~DiagnosticsTest() override { stop_answering(); }

    void sign_in(Device& d) {
        d.ok("auth_login", {{"email", "a@x.example"}, {"password", "pw"}});
        // A round's touch tells the service which device holds the token.
        d.ok("sync_now");
    }
    void both_signed_in() {
        sign_in(a);
        sign_in(b);
    }
    // B's own state pull, run by hand at the pace of its loop: what its documents list, it answers.
    void answer_as_b(std::chrono::milliseconds every = 1000ms) {
        answering = true;
        pull = std::thread([this, every] {
            while (answering) {
                (void)pull_focus_state(b.app(), nullptr);
                std::this_thread::sleep_for(every);
            }
        });
    }
    void stop_answering() {
        answering = false;
        if (pull.joinable()) pull.join();
    }
    void ready_reply(const Json& body) { service.remote_focus().set_ready_body(body.dump()); }
};

Json report_of(const platform::Reply& r) {
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

TEST_F(DiagnosticsTest, TheOtherDeviceConfirmsThroughItsPull) {
    both_signed_in();
    ready_reply({{"configured", true}, {"devices", 2}});
    answer_as_b(200ms);
    const Json report = report_of(a.check());
    stop_answering();
    EXPECT_EQ(report["server"], "ready");
    EXPECT_EQ(report["peer"], "confirmed");
    EXPECT_TRUE(report["peer_ms"].is_number_integer()) << report.dump();
    EXPECT_TRUE(report["server_ms"].is_number_unsigned());
    EXPECT_EQ(report["background"], Json({{"configured", true}, {"devices", 2}}));
    EXPECT_EQ(report["device"]["platform"], "Linux");
    EXPECT_EQ(report["request_id"], kId);
    EXPECT_EQ(report["version"], std::string(kVersion));
    EXPECT_TRUE(report["signed_in"].get<bool>());
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"background", "device", "local", "peer", "peer_ms",
                                                         "request_id", "server", "server_ms", "signed_in", "version"}));
    EXPECT_EQ(keys_of(report["device"]), (std::vector<std::string>{"last_seen", "last_sync", "name", "platform"}));
    EXPECT_TRUE(report["local"].contains("pending"));
    // The probe went to B, and B answered it once.
    auto created = service.requests_to("/account/probes");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(Json::parse(created[0].body), Json({{"id", kId}, {"target", b.device_id()}}));
    EXPECT_EQ(service.requests_to("/account/probes/ack").size(), 1u);
    // The id is free again once the run ended.
    EXPECT_TRUE(a.check().ok);
}

TEST_F(DiagnosticsTest, VerdictsOfTheStepsThatFail) {
    both_signed_in();
    struct Case {
        const char* name;
        std::string target;
        FakeResponse reply;
        const char* server;
        const char* peer;
    };
    const Case cases[] = {
        {"device list fails", "/account/devices", FakeService::api_error(500, "internal", "down"), "unavailable",
         "not_checked"},
        {"probe refused", "/account/probes", FakeService::api_error(500, "internal", "down"), "ready", "probe_unavailable"},
        {"status fails", std::string("/account/probes/") + kId, FakeService::api_error(502, "bad_gateway", "x"), "ready",
         "connection_lost"},
        {"status too slow", std::string("/account/probes/") + kId, slow(7000ms), "ready", "connection_lost"},
    };
    ready_reply(Json::object());  // readiness without its members: no background
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.fault(c.target, c.reply);
        const Json report = report_of(a.check());
        EXPECT_EQ(report["server"], c.server);
        EXPECT_EQ(report["peer"], c.peer);
        EXPECT_EQ(report.contains("server_ms"), std::string(c.server) == "ready");
        EXPECT_EQ(report.contains("device"), std::string(c.peer) != "not_checked");
        EXPECT_FALSE(report.contains("peer_ms"));
        // An unreadable readiness leaves out the background, nothing else.
        EXPECT_FALSE(report.contains("background"));
    }
    EXPECT_TRUE(is_signed_in(*a.app().auth()));
}

TEST_F(DiagnosticsTest, AnUnansweredProbeRunsToTheDeadlineAndAnExpiredOneStopsAtOnce) {
    both_signed_in();
    ready_reply({{"configured", false}, {"devices", 0}});
    auto started = std::chrono::steady_clock::now();
    Json report = report_of(a.check());
    // A poll that happens to be in flight at the deadline is cut there: "connection_lost".
    EXPECT_TRUE(report["peer"] == "no_answer" || report["peer"] == "connection_lost") << report.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
    EXPECT_EQ(report["background"], Json({{"configured", false}, {"devices", 0}}));
    EXPECT_GE(service.requests_to(std::string("/account/probes/") + kId).size(), 10u);

    service.probes().set_expiry(0ms);
    started = std::chrono::steady_clock::now();
    report = report_of(a.check());
    EXPECT_EQ(report["peer"], "no_answer");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(report.contains("background"));
}

TEST_F(DiagnosticsTest, TheDeviceListDecidesThePeer) {
    sign_in(a);
    const std::string other = "fedcba9876543210";
    struct Case {
        const char* name;
        Json list;
        std::optional<std::string> target;
        const char* peer;
        const char* device_name;
    };
    const Json me{{"current", true}, {"device_id", "0000000000000000"}, {"name", "Я"}};
    const Json two{{"current", false}, {"device_id", other}, {"name", "Второй"}, {"platform", "Android"},
                   {"last_seen", "2026-01-01T00:00:00Z"}};
    const Case cases[] = {
        {"this device first", Json::array({me, two}), std::nullopt, "probe_unavailable", "Второй"},
        {"15 characters", Json::array({me, {{"device_id", "fedcba987654321"}}}), std::nullopt, "no_device", nullptr},
        {"not in the list", Json::array({me, two}), std::string("1111111111111111"), "no_device", nullptr},
        {"the named one", Json::array({two, {{"device_id", "1111111111111111"}, {"name", "Третий"}}}),
         std::string("1111111111111111"), "probe_unavailable", "Третий"},
        {"an object", Json{{"devices", Json::array({two})}}, std::nullopt, "no_device", nullptr},
        {"entries not objects", Json::array({other, 5, nullptr}), std::nullopt, "no_device", nullptr},
        {"current is not true", Json::array({{{"current", "yes"}, {"device_id", other}}}), std::nullopt,
         "probe_unavailable", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.probes().script_devices(user, c.list);
        // The probe itself is refused: enough to see whom it was for.
        service.fault("/account/probes", FakeService::api_error(500, "internal", "down"));
        Json args = a.check_args();
        args["target"] = c.target ? Json(*c.target) : Json(nullptr);
        const Json report = report_of(a.call("sync_diagnostics", args));
        EXPECT_EQ(report["server"], "ready");
        EXPECT_TRUE(report.contains("server_ms"));
        EXPECT_EQ(report["peer"], c.peer);
        if (std::string(c.peer) == "no_device") {
            EXPECT_FALSE(report.contains("device"));
        } else {
            EXPECT_EQ(report["device"]["name"], c.device_name ? Json(c.device_name) : Json(nullptr));
        }
    }
}

TEST_F(DiagnosticsTest, OnlyTheEarlyStepsEndASessionTheServiceEnded) {
    sign_in(a);
    sign_in(b);
    service.fault(std::string("/account/probes/") + kId, FakeService::api_error(401, "session_revoked", "gone"));
    EXPECT_EQ(report_of(a.check())["peer"], "connection_lost");
    EXPECT_TRUE(is_signed_in(*a.app().auth()));

    service.fault("/account/probes", FakeService::api_error(401, "session_revoked", "gone"));
    EXPECT_EQ(report_of(a.check())["peer"], "probe_unavailable");
    EXPECT_FALSE(is_signed_in(*a.app().auth()));
}

TEST_F(DiagnosticsTest, SignedOutNothingIsSentAndTheReportSaysNotChecked) {
    const size_t before = service.requests().size();
    const Json report = report_of(a.check());
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"local", "peer", "request_id", "server", "signed_in", "version"}));
    EXPECT_FALSE(report["signed_in"].get<bool>());
    EXPECT_EQ(report["server"], "not_checked");
    EXPECT_EQ(report["peer"], "not_checked");
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(DiagnosticsTest, ATokenThatTakesLongerThanFiveSecondsIsATimeout) {
    service.set_access_lifetime(30);  // the check needs a renewal
    sign_in(a);
    service.fault("/auth/refresh", slow(7000ms));
    const auto started = std::chrono::steady_clock::now();
    const Json report = report_of(a.check());
    EXPECT_EQ(report["server"], "timeout");
    EXPECT_EQ(report["peer"], "not_checked");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6500ms);
    EXPECT_TRUE(service.requests_to("/account/devices").empty());
}

TEST_F(DiagnosticsTest, ARefusedTokenEndsTheSessionAndFails) {
    service.set_access_lifetime(30);
    sign_in(a);
    service.fault("/auth/refresh", FakeService::api_error(401, "refresh_expired", "old"));
    auto r = a.check();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "срок сессии истёк — войдите заново");
    EXPECT_FALSE(is_signed_in(*a.app().auth()));
}

TEST_F(DiagnosticsTest, ACancelWhilePollingAnswersCancelledAndFreesTheId) {
    both_signed_in();
    auto running = std::async(std::launch::async, [&] { return a.check(); });
    while (service.requests_to(std::string("/account/probes/") + kId).empty()) std::this_thread::sleep_for(20ms);
    // A second check of the same id while the first runs.
    auto twice = a.check();
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.body, "diagnostic already running");
    EXPECT_EQ(a.call("sync_diagnostics", {{"action", "cancel"}, {"requestId", kId}}).body, "null");
    const auto r = running.get();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, R"({"cancelled":true})");
    EXPECT_FALSE(service.requests_to("/account/probes").empty());
    // Cancels of ids nobody runs answer null too, unchecked.
    EXPECT_EQ(a.call("sync_diagnostics", {{"action", "cancel"}, {"requestId", "no such id!"}}).body, "null");
    service.fault("/account/devices", FakeService::api_error(500, "internal", "down"));
    EXPECT_EQ(report_of(a.check())["server"], "unavailable");
}

TEST_F(DiagnosticsTest, AnAccountChangeDuringTheRunAnswersCancelled) {
    both_signed_in();
    auto running = std::async(std::launch::async, [&] { return a.check(); });
    while (service.requests_to(std::string("/account/probes/") + kId).empty()) std::this_thread::sleep_for(20ms);
    a.ok("auth_logout");
    const auto r = running.get();
    EXPECT_EQ(r.body, R"({"cancelled":true})");
}

TEST_F(DiagnosticsTest, RefusalsComeBeforeAnythingIsRegistered) {
    sign_in(a);
    const std::string long_id(65, 'a');
    struct Case {
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {{{"action", "check"}, {"requestId", ""}, {"target", nullptr}, {"generation", a.generation()}},
         "invalid diagnostic request"},
        {{{"action", "check"}, {"requestId", "a_b"}, {"target", nullptr}, {"generation", a.generation()}},
         "invalid diagnostic request"},
        {{{"action", "check"}, {"requestId", long_id}, {"target", nullptr}, {"generation", a.generation()}},
         "invalid diagnostic request"},
        {{{"action", "Check"}, {"requestId", kId}, {"target", nullptr}, {"generation", a.generation()}},
         "invalid diagnostic request"},
        {{{"action", "check"}, {"requestId", kId}, {"target", nullptr}, {"generation", nullptr}},
         "Аккаунт сменился. Откройте форму заново."},
        {{{"action", "check"}, {"requestId", kId}, {"target", nullptr}, {"generation", a.generation() + 1}},
         "Аккаунт сменился. Откройте форму заново."},
    };
    const size_t before = service.requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = a.call("sync_diagnostics", c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, c.error);
    }
    EXPECT_EQ(service.requests().size(), before);
    {
        auto state = lock_state(*a.app().state());
        state->english = true;
        a.app().set_english(true);
    }
    Json args = a.check_args();
    args["generation"] = nullptr;
    EXPECT_EQ(a.call("sync_diagnostics", args).body, "The account changed. Open the form again.");
}

TEST(DiagnosticsProbesToAnswer, FirstFourTextsOfWhichTheValidIds) {
    const std::string max(64, 'a');
    const std::string over(65, 'a');
    struct Case {
        const char* name;
        Json state;
        std::vector<std::string> answered;
    };
    const Case cases[] = {
        {"others skipped, not counted", {{"diagnostic_probes", {"p-1", 5, nullptr, "p2", "p3", "p4", "p5"}}},
         {"p-1", "p2", "p3", "p4"}},
        {"an invalid text counts", {{"diagnostic_probes", {"a_b", "p1", "p2", "p3", "p4"}}}, {"p1", "p2", "p3"}},
        {"64 and 65 characters", {{"diagnostic_probes", {over, max}}}, {max}},
        {"empty text", {{"diagnostic_probes", {"", "Az-9"}}}, {"Az-9"}},
        {"not ASCII", {{"diagnostic_probes", {"пробa", "p 1", "p1"}}}, {"p1"}},
        {"missing", Json::object(), {}},
        {"null", {{"diagnostic_probes", nullptr}}, {}},
        {"an object", {{"diagnostic_probes", {{"id", "p1"}}}}, {}},
        {"not a document", Json::array({"p1"}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(probes_to_answer(c.state), c.answered) << c.name;
}

TEST_F(DiagnosticsTest, OneAnswerPerProbeInFlightAndNoneForAnotherSignIn) {
    sign_in(b);
    const Json doc{{"diagnostic_probes", {"probe-1"}}};
    service.fault("/account/probes/ack", slow(1500ms));
    ack_diagnostic_probes(b.app(), doc, b.generation());
    std::this_thread::sleep_for(300ms);
    ack_diagnostic_probes(b.app(), doc, b.generation());  // the next pull lists it again
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(service.requests_to("/account/probes/ack").size(), 1u);
    EXPECT_EQ(Json::parse(service.requests_to("/account/probes/ack")[0].body), Json({{"id", "probe-1"}}));
    // Ended: a later listing answers again.
    ack_diagnostic_probes(b.app(), doc, b.generation());
    stop_probe_tasks(b.app());
    EXPECT_EQ(service.requests_to("/account/probes/ack").size(), 2u);

    // A pull of an earlier sign-in, or a device signed out: nothing is sent.
    ack_diagnostic_probes(b.app(), doc, b.generation() + 1);
    stop_probe_tasks(b.app());
    ack_diagnostic_probes(a.app(), doc, a.generation());
    stop_probe_tasks(a.app());
    EXPECT_EQ(service.requests_to("/account/probes/ack").size(), 2u);
}

TEST_F(DiagnosticsTest, AnAnswerTheServiceHoldsIsAbandonedAfterFourSeconds) {
    sign_in(b);
    const Json doc{{"diagnostic_probes", {"probe-2"}}};
    service.fault("/account/probes/ack", slow(8000ms));
    const auto started = std::chrono::steady_clock::now();
    ack_diagnostic_probes(b.app(), doc, b.generation());
    stop_probe_tasks(b.app());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 5500ms);
    ack_diagnostic_probes(b.app(), doc, b.generation());
    stop_probe_tasks(b.app());
    EXPECT_EQ(service.requests_to("/account/probes/ack").size(), 2u);
}

}  // namespace
}  // namespace orvane::app
