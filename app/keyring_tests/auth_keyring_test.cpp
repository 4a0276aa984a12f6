// The stored sign-in through the session's real Secret Service (gnome-keyring under its own bus,
// run by under_keyring.sh), the shipped program against the fake service; secret-tool is the
// oracle for the key it keeps. Without a Secret Service a sign-in fails with the protection error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/json.hpp"
#include "app/tests/fake_service.hpp"
#include "app/tests/process.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;

std::string mode() {
    const char* m = std::getenv("ORVANE_KEYRING_TEST");
    return m ? m : "";
}

struct Program {
    fs::path home;
    fs::path data;
    std::map<std::string, std::string> env;
    explicit Program(const std::string& tag) {
        home = fs::path(std::getenv("HOME")) / tag;
        data = home / "app.orvane";
        fs::create_directories(home);
        env = {{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}, {"no_proxy", "*"}};
    }
    // Answers by id of the lines, each sent after the last one's answer came.
    std::vector<Json> run(const std::vector<std::string>& lines, std::map<std::string, std::string> more = {}) {
        auto e = env;
        for (auto& [k, v] : more) e[k] = v;
        testing::Child c = testing::Child::start({ORVANE_APP_BINARY, "--headless"}, e);
        std::vector<Json> answers;
        int id = 0;
        for (const std::string& line : lines) {
            ++id;
            c.write(R"({"id":)" + std::to_string(id) + "," + line.substr(1) + "\n");
            for (std::string got; !(got = c.read_line(40000)).empty();) {
                Json j = Json::parse(got, nullptr, false);
                if (j.is_object() && j.value("id", 0) == id) {
                    answers.push_back(j);
                    break;
                }
            }
        }
        auto done = c.finish();
        EXPECT_EQ(done.code, 0) << done.err;
        return answers;
    }
    void seed_api(const std::string& url) {
        run({R"({"cmd":"settings_get_all","args":{}})"});
        testing::run_program({"/usr/bin/sqlite3", (data / "guest.db").string(),
                              "UPDATE settings SET value='" + url + "' WHERE key='api_url'"},
                             {}, "");
    }
};

const std::string kLogin = R"({"cmd":"auth_login","args":{"email":"k@x","password":"pw"}})";
const std::string kStatus = R"({"cmd":"auth_status","args":{}})";

bool signed_in(const std::vector<Json>& answers) {
    return !answers.empty() && answers.back().contains("ok") && answers.back()["ok"]["signed_in"] == true;
}

TEST(AuthKeyring, ASignInSurvivesARestartAndDamageReadsAsSignedOut) {
    if (mode() != "keyring") GTEST_SKIP() << "runs under its own keyring";
    FakeService service;
    service.add_account("k@x", "pw");
    Program p("restart");
    p.seed_api(service.base_url());
    auto first = p.run({kLogin});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("ok")) << first[0].dump();
    // The keyring holds the seal's key, and the file is no plain text.
    auto key = testing::run_program({"/usr/bin/secret-tool", "lookup", "purpose", "sign-in-key"}, {}, "");
    EXPECT_EQ(key.code, 0);
    EXPECT_GE(key.out.size(), 64u);  // the key's hex, with or without a line end
    EXPECT_LE(key.out.size(), 65u);
    std::ifstream in(p.data / "auth.bin", std::ios::binary);
    const std::string sealed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(sealed.find("refresh-"), std::string::npos);
    EXPECT_EQ(sealed.find("k@x"), std::string::npos);

    EXPECT_TRUE(signed_in(p.run({kStatus})));
    // An unreachable bus: signed out, the file left.
    EXPECT_FALSE(signed_in(p.run({kStatus}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (p.home / "no-bus").string()}})));
    EXPECT_TRUE(fs::exists(p.data / "auth.bin"));
    // One flipped byte.
    std::string flipped = sealed;
    flipped[flipped.size() - 3] ^= 0x20;
    std::ofstream(p.data / "auth.bin", std::ios::binary | std::ios::trunc) << flipped;
    EXPECT_FALSE(signed_in(p.run({kStatus})));
    std::ofstream(p.data / "auth.bin", std::ios::binary | std::ios::trunc) << sealed;
    EXPECT_TRUE(signed_in(p.run({kStatus})));
    // The key deleted from the keyring.
    EXPECT_EQ(testing::run_program({"/usr/bin/secret-tool", "clear", "purpose", "sign-in-key"}, {}, "").code, 0);
    EXPECT_FALSE(signed_in(p.run({kStatus})));
}

TEST(AuthKeyring, WithoutASecretServiceASignInFailsAndTheGuestStays) {
    if (mode() != "none") GTEST_SKIP() << "runs without a session bus";
    FakeService service;
    service.add_account("k@x", "pw");
    Program p("none");
    p.seed_api(service.base_url());
    auto answers = p.run({kLogin, kStatus});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["err"], "не удалось зашифровать секрет средствами системы");
    EXPECT_FALSE(signed_in(answers));
    EXPECT_FALSE(fs::exists(p.data / "auth.bin"));
}

}  // namespace
}  // namespace orvane::app
