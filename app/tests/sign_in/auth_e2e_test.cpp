// E-mail sign-in through the shipped program's headless host and its libcurl client against the
// fake service on plain-HTTP loopback; the files it leaves checked by the sqlite3 tool. No
// password or token may reach stderr, an event or an answer. TLS: only the test build takes the
// fake's CA; the shipped program refuses it whatever the environment names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/dispatch/json.hpp"
#include "app/service/api.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;

std::string sqlite(const fs::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

// Seeds the guest profile's address, then runs the program on `input` lines.
struct Headless {
    fs::path home = testing::temp_dir("auth-e2e");
    fs::path data = home / "app.orvane";
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}};
    ~Headless() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void seed_api(const std::string& url, const char* binary = ORVANE_APP_BINARY) {
        const std::string line = R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n";
        auto done = testing::run_program({binary, "--headless"}, env, line);
        ASSERT_EQ(done.code, 0) << done.err;
        sqlite(data / "guest.db", "UPDATE settings SET value='" + url + "' WHERE key='api_url'");
    }
    // Each line is sent once the answer to the one before has come.
    struct Run {
        std::vector<Json> answers;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& lines, const std::vector<std::string>& extra_args = {},
            const char* binary = ORVANE_APP_BINARY) {
        std::vector<std::string> args{binary, "--headless"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        testing::Child c = testing::Child::start(args, env);
        Run r;
        int id = 0;
        for (const std::string& line : lines) {
            ++id;
            c.write(R"({"id":)" + std::to_string(id) + "," + line.substr(1) + "\n");
            for (;;) {
                std::string got = c.read_line(40000);
                if (got.empty()) break;
                r.out += got + "\n";
                Json j = Json::parse(got, nullptr, false);
                if (j.is_object() && j.value("id", 0) == id) {
                    r.answers.push_back(j);
                    break;
                }
            }
        }
        auto done = c.finish();
        r.out += done.out;
        r.err = done.err;
        return r;
    }
};

TEST(SignInAuthE2E, SignInAndRegistrationThroughTheShippedProgram) {
    FakeService service;
    const int64_t id = service.add_account("user@example.test", "Pa55-word!");
    service.set_providers(std::vector<std::string>{"alpha"});
    Headless h;
    h.seed_api(service.base_url());
    auto r = h.run({
        R"({"cmd":"auth_status","args":{"fresh":true}})",
        R"({"cmd":"auth_login","args":{"email":"user@example.test","password":"wrong-Pa55"}})",
        R"({"cmd":"auth_register","args":{"email":"user@example.test","password":"Reg-Pa55"}})",
        R"({"cmd":"auth_login","args":{"email":"user@example.test","password":"Pa55-word!","importGuest":null}})",
        R"({"cmd":"auth_status","args":{}})",
        R"({"cmd":"sync_status","args":{}})",
        R"({"cmd":"settings_set","args":{"key":"language","value":"en"}})",
        R"({"cmd":"auth_login","args":{"email":"user@example.test","password":"wrong-Pa55"}})",
    });
    ASSERT_EQ(r.answers.size(), 8u) << r.out << r.err;
    EXPECT_EQ(r.answers[0]["ok"].dump(),
              R"({"signed_in":false,"email":null,"api_url":")" + service.base_url() + R"(","providers":["alpha"]})");
    EXPECT_EQ(r.answers[1]["err"], "почта или пароль не подходят");
    EXPECT_EQ(r.answers[2]["err"], "на эту почту уже заведён аккаунт");
    EXPECT_EQ(r.answers[3]["ok"]["signed_in"], true) << r.out;
    EXPECT_EQ(r.answers[4]["ok"]["email"], "user@example.test");
    EXPECT_EQ(r.answers[5]["ok"]["stage"], "restoring");
    EXPECT_EQ(r.answers[7]["err"], "the email or password doesn't match");

    fs::path file;
    for (const auto& e : fs::directory_iterator(h.data / "profiles")) file = e.path();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(file.filename().string().ends_with("-" + std::to_string(id) + ".db")) << file;
    EXPECT_EQ(sqlite(file, "SELECT key||'='||value FROM settings WHERE key IN ('sync_on','sync_api') ORDER BY key"),
              "sync_api=" + service.base_url() + "\nsync_on=1\n");
    EXPECT_EQ(sqlite(h.data / "guest.db", "SELECT count(*) FROM settings WHERE key='sync_api'"), "0\n");
    EXPECT_TRUE(fs::exists(h.data / "auth.bin"));
    // The device name went with the sign-in.
    const Json body = Json::parse(service.requests_to("/auth/login").back().body);
    EXPECT_TRUE(body["device"].is_string());

    // No secret anywhere the program writes text.
    const std::string everything = r.out + r.err;
    for (const std::string& secret : {std::string("Pa55-word!"), std::string("wrong-Pa55"), std::string("Reg-Pa55"),
                                      std::string("refresh-"), std::string("access-")})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

TEST(SignInAuthE2E, TheShippedProgramRefusesTheTlsFakeAndTheTestBuildTakesItsCa) {
    FakeService service(true);
    service.add_account("u@x", "pw");
    const fs::path ca = testing::temp_dir("auth-ca") / "ca.pem";
    std::ofstream(ca) << service.ca_pem();
    const std::string login = R"({"cmd":"auth_login","args":{"email":"u@x","password":"pw"}})";
    {
        Headless h;
        h.env["SSL_CERT_FILE"] = ca.string();
        h.env["CURL_CA_BUNDLE"] = ca.string();
        h.seed_api(service.base_url());
        auto r = h.run({login});
        ASSERT_EQ(r.answers.size(), 1u) << r.out << r.err;
        EXPECT_TRUE(r.answers[0]["err"].get<std::string>().starts_with("сервер недоступен: ")) << r.out;
        EXPECT_FALSE(fs::exists(h.data / "auth.bin"));
    }
    {
        Headless h;
        h.seed_api(service.base_url(), ORVANE_TEST_APP_BINARY);
        auto r = h.run({login}, {"--test-ca", ca.string()}, ORVANE_TEST_APP_BINARY);
        ASSERT_EQ(r.answers.size(), 1u) << r.out << r.err;
        EXPECT_EQ(r.answers[0]["ok"]["signed_in"], true) << r.out;
    }
    std::error_code ec;
    fs::remove_all(ca.parent_path(), ec);
}

TEST(SignInFakeServiceProgram, PrintsItsAddressAndTakesCommandsByLine) {
    testing::Child fake = testing::Child::start({ORVANE_FAKE_SERVICE}, {});
    const Json address = Json::parse(fake.read_line(), nullptr, false);
    ASSERT_TRUE(address.contains("address")) << address.dump();
    const std::string base = address["address"];
    fake.write(R"({"cmd":"account","email":"p@x","password":"pw"})" "\n");
    EXPECT_EQ(Json::parse(fake.read_line())["id"], 41);
    fake.write(R"({"cmd":"fault","target":"/auth/login","status":503,"body":"down"})" "\n");
    fake.read_line();
    HttpClient client;
    const Json login = {{"device", "d"}, {"email", "p@x"}, {"password", "pw"}};
    EXPECT_EQ(post_for_tokens(client, base, "/auth/login", login).error().message, "сервер ответил 503 Service Unavailable");
    auto tokens = post_for_tokens(client, base, "/auth/login", login);
    ASSERT_TRUE(tokens) << tokens.error().message;
    // Refresh tokens rotate: the old one is refused as reused.
    auto renewed = post_for_tokens(client, base, "/auth/refresh", {{"refresh_token", tokens->refresh_token}});
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->refresh_token, tokens->refresh_token);
    EXPECT_EQ(post_for_tokens(client, base, "/auth/refresh", {{"refresh_token", tokens->refresh_token}}).error().code,
              "token_reused");
    fake.write(R"({"cmd":"log"})" "\n");
    const Json log = Json::parse(fake.read_line());
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["target"], "/auth/login");
    EXPECT_EQ(fake.finish().code, 0);
}

}  // namespace
}  // namespace orvane::app
