// The browser sign-in in the application against the fake service: the browser is played from
// the address the fake opener was given (the provider's page, then the redirect on a raw
// socket). The wait runs on a waiter thread, so the pool keeps answering; every failure leaves
// the previous sign-in as it was and the port closed.
#include <gtest/gtest.h>

#include <thread>

#include "app/account/auth.hpp"
#include "app/sign_in/oauth_sign_in.hpp"
#include "app/sign_in/sign_in.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/oauth_socket.hpp"
#include "app/tests/support/test_app.hpp"
#include "platform/fake/fake_monotonic.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

struct SignInOauthSignIn : ::testing::Test {
    platform::FakeMonotonicClock monotonic;
    FakeService service;
    testing::TestApp t{true};

    SignInOauthSignIn() {
        platform::install_monotonic_clock(&monotonic);
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
    }

    ~SignInOauthSignIn() override {
        t.app->dispatcher().drain();
        platform::install_monotonic_clock(nullptr);
    }

    testing::PendingCall start(const std::string& command, const Json& args = Json::object()) {
        return testing::start_command(*t.app, command, args);
    }
    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    // The address handed to the opener as the `n`-th call, once it came.
    std::string opened(size_t n = 1) {
        for (int i = 0; i < 3000; ++i) {
            auto calls = t.opener.calls();
            if (calls.size() >= n) return calls[n - 1].substr(4);
            std::this_thread::sleep_for(1ms);
        }
        return "";
    }
    uint16_t port(size_t n = 1) {
        const std::string uri = service.account().starts().at(n - 1)["redirect_uri"];
        return static_cast<uint16_t>(std::stoi(uri.substr(std::string("http://127.0.0.1:").size())));
    }
    // The provider's page answers with the redirect the browser would follow.
    std::string provider_redirect(const std::string& url) {
        auto page = testing::http_get(url);
        EXPECT_EQ(page.status_line(), "HTTP/1.1 302 Found") << page.bytes;
        return testing::header_value(page, "Location");
    }
    // The browser following a redirect to the receiver: "GET /oauth?..." on the port.
    testing::RawAnswer follow(const std::string& location) {
        const std::string rest = location.substr(std::string("http://127.0.0.1:").size());
        const auto p = static_cast<uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
        return testing::send_raw(p, "GET " + rest.substr(rest.find('/')) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    static bool pending(const testing::PendingCall& c) { return !c.answered_within(100ms); }
};

TEST_F(SignInOauthSignIn, SignsInThroughTheBrowserAndSwitchesTheProfile) {
    auto login = start("auth_oauth_login", {{"provider", "alpha"}});
    const std::string url = opened();
    ASSERT_TRUE(url.starts_with(service.base_url() + "/oauth/authorize?state=")) << url;
    // The start carried the redirect address on a port the system chose and a fresh binding.
    const Json begun = service.account().starts().at(0);
    EXPECT_EQ(begun["provider"], "alpha");
    EXPECT_TRUE(begun["redirect_uri"].get<std::string>().starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(begun["redirect_uri"].get<std::string>().ends_with("/oauth"));
    const std::string binding = begun["binding"];
    EXPECT_EQ(binding.size(), 43u);
    EXPECT_EQ(binding.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The browser asks for its icon first: a 404 with no body, and the wait goes on.
    const auto icon = testing::send_raw(port(), "GET /favicon.ico HTTP/1.1\r\n\r\n");
    EXPECT_EQ(icon.status_line(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(testing::header_value(icon, "Content-Length"), "0");
    EXPECT_TRUE(pending(login));
    const auto page = follow(provider_redirect(url));
    EXPECT_EQ(page.status_line(), "HTTP/1.1 200 OK");
    EXPECT_NE(page.body().find("Готово."), std::string::npos);
    ASSERT_TRUE(login.answered_within(10s));
    const auto r = login.wait();
    ASSERT_TRUE(r.ok) << r.body;
    const Json status = Json::parse(r.body);
    EXPECT_EQ(status["signed_in"], true);
    EXPECT_EQ(status["email"], "oauth@example.test");
    EXPECT_TRUE(is_signed_in(*t.app->auth()));
    // The finish carried the same binding, the started state and the device's name.
    const Json finish = Json::parse(service.requests_to("/auth/oauth/finish").at(0).body);
    EXPECT_EQ(finish["binding"], binding);
    EXPECT_EQ(finish["provider"], "alpha");
    EXPECT_EQ(finish["state"], url.substr(url.find("state=") + 6));
    EXPECT_EQ(finish["device"], machine_name(false));
    EXPECT_TRUE(testing::port_refuses(port()));
    // The account's own profile database was made.
    const auto id = service.user_id("oauth@example.test");
    ASSERT_TRUE(id.has_value());
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(t.dir / "app.orvane" / "profiles"))
        found = found || e.path().filename().string().ends_with("-" + std::to_string(*id) + ".db");
    EXPECT_TRUE(found);
}

TEST_F(SignInOauthSignIn, AWrongStateKeepsWaitingAndACancelBeforeTheStartIsForgotten) {
    // A cancel made before the start reply does not end the sign-in that follows.
    ASSERT_TRUE(call("auth_oauth_cancel").ok);
    auto login = start("auth_oauth_login", {{"provider", "alpha"}, {"importGuest", true}});
    const std::string url = opened();
    const std::string location = provider_redirect(url);
    const std::string wrong = location.substr(0, location.find("state=") + 6) + "forged";
    const auto refused = follow(wrong);
    EXPECT_EQ(refused.status_line(), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(refused.body().find("ответ браузера не сходится с начатым входом"), std::string::npos);
    EXPECT_TRUE(pending(login));
    EXPECT_EQ(follow(location).status_line(), "HTTP/1.1 200 OK");
    const auto r = login.wait();
    EXPECT_TRUE(r.ok) << r.body;
}

TEST_F(SignInOauthSignIn, CancelSilenceAndRefusalsEndTheWaitAndLeaveTheGuestAsItWas) {
    // A cancel during the wait ends it at once.
    auto cancelled = start("auth_oauth_login", {{"provider", "alpha"}});
    ASSERT_FALSE(opened(1).empty());
    EXPECT_TRUE(pending(cancelled));
    ASSERT_TRUE(call("auth_oauth_cancel").ok);
    ASSERT_TRUE(cancelled.answered_within(2s));
    EXPECT_EQ(cancelled.wait().body, "вход отменён");
    EXPECT_TRUE(testing::port_refuses(port(1)));

    // Silence: the deadline on the monotonic clock.
    auto silent = start("auth_oauth_login", {{"provider", "alpha"}});
    ASSERT_FALSE(opened(2).empty());
    // A second at a time: the wait ends only once 180 s have passed since it began.
    int advanced = 0;
    while (!silent.answered_within(5ms) && advanced < 400) {
        monotonic.advance(1s);
        ++advanced;
    }
    EXPECT_GE(advanced, 180);
    ASSERT_TRUE(silent.answered_within(2s));
    EXPECT_EQ(silent.wait().body, "вход не завершён: браузер так и не вернулся");
    EXPECT_TRUE(testing::port_refuses(port(2)));

    // The provider turned the user away.
    service.account().set_provider_refuses(true);
    auto denied = start("auth_oauth_login", {{"provider", "alpha"}});
    const auto page = follow(provider_redirect(opened(3)));
    EXPECT_NE(page.body().find("Вход не состоялся."), std::string::npos);
    EXPECT_EQ(denied.wait().body, "вход отменён: доступ у провайдера не дан");
    service.account().set_provider_refuses(false);

    // The code traded in vain.
    service.fault("/auth/oauth/finish", FakeService::api_error(400, "oauth_failed", "no"));
    auto failed = start("auth_oauth_login", {{"provider", "alpha"}});
    follow(provider_redirect(opened(4)));
    EXPECT_EQ(failed.wait().body, "провайдер не подтвердил вход");
    EXPECT_TRUE(testing::port_refuses(port(4)));

    EXPECT_FALSE(is_signed_in(*t.app->auth()));
    EXPECT_EQ(session_generation(*t.app->auth()), 0u);
}

TEST_F(SignInOauthSignIn, FailuresBeforeTheWait) {
    struct Case {
        std::optional<std::string> url, state;
        std::string provider, text;
    };
    const std::vector<Case> cases = {
        {std::string("ftp://example.org/a"), std::nullopt, "alpha", "открываются только адреса http и https"},
        {std::string("http://example.org/a"), std::nullopt, "alpha", "authorize_url: адрес должен начинаться с https://"},
        {std::nullopt, std::string(""), "alpha", "сервер ответил непонятным: the start reply has an empty state"},
        {std::nullopt, std::nullopt, "beta", "вход через этого провайдера не настроен на сервере"},
    };
    size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        service.account().set_authorize_url(c.url);
        service.account().set_start_state(c.state);
        EXPECT_EQ(call("auth_oauth_login", {{"provider", c.provider}}).body, c.text);
        EXPECT_TRUE(testing::port_refuses(port(++starts)));
    }
    EXPECT_TRUE(t.opener.calls().empty());
    service.account().set_authorize_url(std::nullopt);
    service.account().set_start_state(std::nullopt);

    // The browser cannot be started: the port is closed again.
    t.opener.fail_with("нет браузера");
    EXPECT_EQ(call("auth_oauth_login", {{"provider", "alpha"}}).body, "не удалось открыть браузер: нет браузера");
    EXPECT_TRUE(testing::port_refuses(port(++starts)));

    // Nothing reached: the start request's own text; English for the fixed parts only.
    ASSERT_TRUE(call("settings_set", {{"key", "language"}, {"value", "en"}}).ok);
    service.fault("/auth/oauth/start", FakeService::api_error(400, "provider_not_configured", "x"));
    EXPECT_EQ(call("auth_oauth_login", {{"provider", "alpha"}}).body,
              "signing in through this provider is not set up on the server");
    t.opener.fail_with("no browser");
    EXPECT_EQ(call("auth_oauth_login", {{"provider", "alpha"}}).body, "could not open the browser: no browser");
}

TEST_F(SignInOauthSignIn, WaitsHoldNoPoolThreadAndOneCancelEndsThemAll) {
    std::vector<testing::PendingCall> waits;
    for (size_t i = 1; i <= 5; ++i) {
        waits.push_back(start("auth_oauth_login", {{"provider", "alpha"}}));
        ASSERT_FALSE(opened(i).empty());
    }
    // Five waits, four pool threads: async commands still answer.
    auto status = call("auth_status");
    EXPECT_TRUE(status.ok) << status.body;
    for (auto& w : waits) EXPECT_TRUE(pending(w));
    ASSERT_TRUE(call("auth_oauth_cancel").ok);
    for (auto& w : waits) {
        ASSERT_TRUE(w.answered_within(2s));
        EXPECT_EQ(w.wait().body, "вход отменён");
    }
}

TEST_F(SignInOauthSignIn, TheProgramEndingStopsAWait) {
    auto wait = start("auth_oauth_login", {{"provider", "alpha"}});
    ASSERT_FALSE(opened().empty());
    const auto asked = std::chrono::steady_clock::now();
    t.app->dispatcher().drain();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    ASSERT_TRUE(wait.answered_within(0s));
    EXPECT_EQ(wait.wait().body, "вход отменён");
}

TEST(SignInOauthBinding, FortyThreeUrlSafeCharactersNewEachTime) {
    auto a = make_oauth_binding();
    auto b = make_oauth_binding();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 43u);
    EXPECT_NE(*a, *b);
    const uint8_t bytes[] = {0xfb, 0xff, 0xfe};
    EXPECT_EQ(base64url_unpadded(bytes, 3), "-__-");
}

}  // namespace
}  // namespace orvane::app
