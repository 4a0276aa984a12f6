// Two headless instances of the test build, each with its own data folder, signed in to one
// account of the fake service: the second mirrors the first's focus and follows its pause, and
// two open-ended focuses become one conflict that the second settles by following the first.
#include <gtest/gtest.h>

#include <chrono>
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

std::string sqlite(const fs::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

// One running instance, spoken to by line.
struct Instance : testing::LineCalls {
    fs::path home = testing::temp_dir("focus-e2e");
    fs::path data = home / "app.orvane";
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_SECRETS", "memory"}, {"no_proxy", "*"}};

    explicit Instance(const std::string& api_url) {
        const std::string line = R"({"id":1,"cmd":"settings_get_all","args":{}})" "\n";
        auto done = testing::run_program({ORVANE_TEST_APP_BINARY, "--headless"}, env, line);
        EXPECT_EQ(done.code, 0) << done.err;
        sqlite(data / "guest.db", "UPDATE settings SET value='" + api_url + "' WHERE key='api_url'");
        child = testing::Child::start({ORVANE_TEST_APP_BINARY, "--headless"}, env);
    }
    ~Instance() {
        child.finish();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Asks for the snapshot until `want` holds, for at most `limit`.
    template <class F>
    bool snapshot_until(F want, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const Json s = call("timer_snapshot");
            if (s.contains("ok") && want(s["ok"])) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    fs::path profile_db() const {
        for (const auto& e : fs::directory_iterator(data / "profiles"))
            if (e.path().extension() == ".db") return e.path();
        return {};
    }
    std::string device_id() const {
        std::string out = sqlite(profile_db(), "SELECT value FROM settings WHERE key='device_id'");
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void sign_in(const std::string& email) {
        const Json r = call("auth_login", {{"email", email}, {"password", "pw"}});
        ASSERT_EQ(r["ok"]["signed_in"], true) << r.dump();
    }
};

TEST(SharedFocusE2E, TheSecondDeviceMirrorsAndFollowsThePause) {
    FakeService service;
    service.add_account("two@x.example", "pw");
    Instance a(service.base_url()), b(service.base_url());
    a.sign_in("two@x.example");
    b.sign_in("two@x.example");

    const Json started = a.call("timer_start");
    ASSERT_EQ(started["ok"]["kind"], "focus") << started.dump();
    ASSERT_TRUE(b.snapshot_until([](const Json& s) { return s["kind"] == "focus" && s["paused"] == false; }))
        << service.focus().document(*service.user_id("two@x.example")).dump();
    // A mirror writes no segment of its own.
    EXPECT_EQ(sqlite(b.profile_db(), "SELECT count(*) FROM segments"), "0\n");

    const Json paused = a.call("timer_pause");
    ASSERT_EQ(paused["ok"]["paused"], true) << paused.dump();
    EXPECT_TRUE(b.snapshot_until([](const Json& s) { return s["kind"] == "focus" && s["paused"] == true; }));
    EXPECT_EQ(sqlite(b.profile_db(), "SELECT count(*) FROM segments"), "0\n");
    // The owner is the first device, as the relay saw it.
    const Json doc = service.focus().document(*service.user_id("two@x.example"));
    EXPECT_EQ(doc["owner_device"], a.device_id());
}

TEST(SharedFocusE2E, TwoOpenEndedFocusesBecomeOneConflictThatTheSecondSettles) {
    FakeService service;
    service.add_account("conf@x.example", "pw");
    Instance a(service.base_url()), b(service.base_url());
    b.sign_in("conf@x.example");
    // The second device's own publications are refused, so it runs its focus without owning it.
    service.focus().refuse_device(b.device_id());
    const Json own = b.call("timer_unplanned", {{"kind", "focus"}});
    ASSERT_EQ(own["ok"]["mode"], "open_ended") << own.dump();

    a.sign_in("conf@x.example");
    const Json first = a.call("timer_unplanned", {{"kind", "focus"}});
    ASSERT_EQ(first["ok"]["mode"], "open_ended") << first.dump();
    ASSERT_TRUE(b.read_until([](const Json& j) { return j.value("event", "") == "timer:conflict"; }, 15s));
    // Further pulls see the same foreign focus: no second event.
    b.read_until([](const Json&) { return false; }, 3s);
    EXPECT_EQ(b.count("timer:conflict"), 1u);

    const Json held = b.call("timer_conflict");
    const std::string foreign_id = held["ok"]["id"];
    EXPECT_TRUE(foreign_id.starts_with(a.device_id() + ":")) << held.dump();
    const Json adopted = b.call("timer_resolve_conflict", {{"keepLocal", false}});
    ASSERT_TRUE(adopted.contains("ok")) << adopted.dump();
    EXPECT_EQ(adopted["ok"]["kind"], "focus");
    EXPECT_EQ(adopted["ok"]["mode"], "open_ended");
    // The second device's own focus is recorded as closed on it.
    EXPECT_EQ(sqlite(b.profile_db(), "SELECT count(*) > 0 FROM segments WHERE group_finished=1 AND device_id='" +
                                         b.device_id() + "'"),
              "1\n");
    const Json again = b.call("timer_resolve_conflict", {{"keepLocal", false}});
    EXPECT_EQ(again.value("err", ""), "конфликт уже разрешён") << again.dump();
    EXPECT_EQ(b.call("timer_conflict")["ok"], nullptr);
    // And it follows the first: the mirror keeps the first device's focus and raises nothing new.
    b.read_until([](const Json&) { return false; }, 3s);
    EXPECT_EQ(b.count("timer:conflict"), 1u);
    EXPECT_TRUE(b.snapshot_until([](const Json& s) { return s["kind"] == "focus" && s["mode"] == "open_ended"; }));
    const Json doc = service.focus().document(*service.user_id("conf@x.example"));
    EXPECT_EQ(doc["owner_device"], a.device_id());
}

}  // namespace
}  // namespace orvane::app
