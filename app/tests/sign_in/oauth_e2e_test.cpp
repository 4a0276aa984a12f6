// The browser sign-in and the account actions through the shipped program's headless host
// against the fake service: the browser is played from the address the fake opener wrote down
// (the provider's page, an icon request, the redirect on raw sockets); the wait is cancelled,
// runs out (on a sped-up steady clock) or is refused by the provider; the port refuses
// connections afterwards every time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/oauth_socket.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeService;

std::string sqlite(const fs::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

struct Program : testing::LineCalls {
    fs::path home = testing::temp_dir("oauth-e2e");
    fs::path data = home / "app.orvane";
    fs::path opener_log = home / "opened.txt";
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                           {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_SECRETS", "memory"},
                                           {"no_proxy", "*"},
                                           {"ORVANE_FAKE_OPENER_LOG", opener_log.string()}};
    ~Program() {
        if (child.pid > 0) child.finish();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void seed_api(const std::string& url) {
        auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                         R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n");
        ASSERT_EQ(done.code, 0) << done.err;
        sqlite(data / "guest.db", "UPDATE settings SET value='" + url + "' WHERE key='api_url'");
    }
    void begin() { child = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env); }
    // The `n`-th address the opener was given, once written.
    std::string opened(size_t n) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(opener_log);
            std::vector<std::string> urls;
            for (std::string line; std::getline(in, line);)
                if (line.starts_with("url ")) urls.push_back(line.substr(4));
            if (urls.size() >= n) return urls[n - 1];
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
};

uint16_t port_of(const std::string& address) {
    return static_cast<uint16_t>(std::stoi(address.substr(std::string("http://127.0.0.1:").size())));
}

testing::RawAnswer follow(const std::string& location) {
    const std::string rest = location.substr(std::string("http://127.0.0.1:").size());
    return testing::send_raw(port_of(location), "GET " + rest.substr(rest.find('/')) + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

std::string provider_redirect(const std::string& url) {
    auto page = testing::http_get(url);
    return testing::header_value(page, "Location");
}

TEST(SignInOauthE2E, SignInSwitchesTheProfileAndTheAccountActionsFollow) {
    FakeService service;
    Program p;
    p.seed_api(service.base_url());
    p.begin();
    const int login = p.send("auth_oauth_login", {{"provider", "alpha"}, {"importGuest", nullptr}});
    const std::string url = p.opened(1);
    ASSERT_FALSE(url.empty());
    const std::string location = provider_redirect(url);
    const uint16_t port = port_of(location);
    // The icon request first, then the redirect.
    const auto icon = testing::send_raw(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(icon.head(), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n");
    const auto page = follow(location);
    EXPECT_EQ(page.status_line(), "HTTP/1.1 200 OK");
    const Json signed_in = p.wait(login);
    ASSERT_TRUE(signed_in.contains("ok")) << signed_in.dump();
    EXPECT_EQ(signed_in["ok"]["signed_in"], true);
    EXPECT_EQ(signed_in["ok"]["email"], "oauth@example.test");
    EXPECT_TRUE(testing::port_refuses(port));
    EXPECT_EQ(p.call("auth_status")["ok"]["email"], "oauth@example.test");

    // The account's own profile database, with sync on.
    const auto id = service.user_id("oauth@example.test");
    ASSERT_TRUE(id.has_value());
    bool made = false;
    for (const auto& e : fs::directory_iterator(p.data / "profiles"))
        made = made || e.path().filename().string().ends_with("-" + std::to_string(*id) + ".db");
    EXPECT_TRUE(made);

    // The account actions with their rounds and events (the worker's own rounds add theirs).
    EXPECT_TRUE(p.call("account_action", {{"action", "devices"}})["ok"].is_array());
    const size_t done = p.count("sync:done");
    const Json backup = p.call("account_action", {{"action", "create_backup"}});
    ASSERT_TRUE(backup.contains("ok")) << backup.dump();
    EXPECT_GE(p.count("sync:done"), done + 1);
    const int64_t backup_id = backup["ok"]["id"];
    const Json preview = p.call("account_action", {{"action", "preview_backup"}, {"id", backup_id}});
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    const Json restored = p.call("account_action",
                                 {{"action", "restore_backup"}, {"id", backup_id}, {"basis", preview["ok"]["basis"]}});
    EXPECT_TRUE(restored.contains("ok")) << restored.dump();
    EXPECT_GE(p.count("sync:done"), done + 3);
    EXPECT_EQ(service.account().restored(*id).size(), 1u);
    const Json none = p.call("account_action", {{"action", "restore_version"}, {"id", 0}});
    EXPECT_EQ(none["err"], "нужна версия");
    EXPECT_GE(p.count("sync:done"), done + 4);
    EXPECT_EQ(p.call("account_action", {{"action", "revoke_device"}, {"session", "a_b"}})["err"], "нужно устройство");
    EXPECT_EQ(p.call("account_action", {{"action", "resolve_conflict"}, {"id", 2}})["err"], "нужен выбор версии");
    for (const auto& r : service.requests())
        EXPECT_FALSE(r.target.starts_with("/account/versions/") || r.target.starts_with("/sync/conflicts/") ||
                     (r.method == "DELETE" && r.target.starts_with("/account/devices/")))
            << r.target;
    auto finished = p.child.finish();
    p.child.pid = -1;
    EXPECT_EQ(finished.code, 0);
    // No token, binding or code reaches the program's output.
    const std::string everything = finished.out + finished.err;
    const Json finish = Json::parse(service.requests_to("/auth/oauth/finish").at(0).body);
    for (const std::string& secret : {finish["binding"].get<std::string>(), finish["code"].get<std::string>(),
                                     std::string("access-"), std::string("refresh-")})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

TEST(SignInOauthE2E, CancelSilenceRefusalsAndTheirTexts) {
    FakeService service;
    {
        // Silence: 180 s of the sped-up clock pass in 0.18 s.
        Program p;
        p.env["ORVANE_FAKE_MONOTONIC_RATE"] = "1000";
        p.seed_api(service.base_url());
        p.begin();
        EXPECT_EQ(p.call("auth_oauth_login", {{"provider", "alpha"}})["err"], "вход не завершён: браузер так и не вернулся");
        EXPECT_TRUE(testing::port_refuses(port_of(service.account().starts().at(0)["redirect_uri"].get<std::string>())));
        // English for the fixed texts.
        EXPECT_TRUE(p.call("settings_set", {{"key", "language"}, {"value", "en"}}).contains("ok"));
        EXPECT_EQ(p.call("auth_oauth_login", {{"provider", "beta"}})["err"],
                  "signing in through this provider is not set up on the server");
    }
    {
        Program q;
        q.seed_api(service.base_url());
        q.begin();
        // A cancel ends the wait; other commands answered meanwhile.
        const int first = q.send("auth_oauth_login", {{"provider", "alpha"}});
        ASSERT_FALSE(q.opened(1).empty());
        EXPECT_TRUE(q.call("auth_status").contains("ok"));
        EXPECT_TRUE(q.call("auth_oauth_cancel").contains("ok"));
        EXPECT_EQ(q.wait(first)["err"], "вход отменён");
        EXPECT_TRUE(testing::port_refuses(port_of(service.account().starts().back()["redirect_uri"].get<std::string>())));

        // A wrong state is answered 400 and the wait goes on; the provider's refusal reaches
        // the browser and ends the command.
        service.account().set_provider_refuses(true);
        const int refused = q.send("auth_oauth_login", {{"provider", "alpha"}});
        const std::string location = provider_redirect(q.opened(2));
        const uint16_t port = port_of(location);
        const auto wrong = follow("http://127.0.0.1:" + std::to_string(port) + "/oauth?error=x&state=forged");
        EXPECT_EQ(wrong.status_line(), "HTTP/1.1 400 Bad Request");
        const auto page = follow(location);
        EXPECT_NE(page.body().find("Вход не состоялся."), std::string::npos);
        EXPECT_EQ(q.wait(refused)["err"], "вход отменён: доступ у провайдера не дан");
        EXPECT_TRUE(testing::port_refuses(port));
        EXPECT_EQ(q.call("auth_status")["ok"]["signed_in"], false);
    }
}

}  // namespace
}  // namespace orvane::app
