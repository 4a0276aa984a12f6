// Quitting the shipped program while the service accepts requests and never answers them: a
// command's request, the sync check and a sync round all hang, or the token renewal they wait
// for, and the program must still end within moments, its instance lock free for the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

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
using testing::FakeResponse;
using testing::FakeService;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr auto kQuitBound = 5s;

// Held until the service stops: far longer than any wait here.
FakeResponse never_answered() {
    FakeResponse never;
    never.delay = std::chrono::minutes(10);
    return never;
}

struct Program : testing::LineCalls {
    explicit Program(const std::map<std::string, std::string>& env)
        : LineCalls(testing::Child::start({ORVANE_APP_BINARY, "--headless"}, env)) {}

    // How long the process took to end, reading its output meanwhile so it never blocks on a
    // full pipe; past `limit` it is killed, and the answer is the limit.
    Steady::duration wait_for_end(Steady::duration limit) {
        const auto t0 = Steady::now();
        for (;;) {
            int status = 0;
            if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
                child.pid = -1;
                return Steady::now() - t0;
            }
            if (Steady::now() - t0 > limit) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
                child.pid = -1;
                return limit;
            }
            (void)child.read_line(20);
        }
    }
    ~Program() {
        if (child.pid > 0) {
            kill(child.pid, SIGKILL);
            int status = 0;
            waitpid(child.pid, &status, 0);
        }
        for (int fd : {child.in, child.out, child.err})
            if (fd >= 0) close(fd);
    }
};

enum class Quit { sigterm, end_of_input };
// What the service holds: the requests themselves, or the token renewal they all wait for.
enum class Hang { requests, renewal };

void quit_while_the_service_hangs(Quit how, Hang what) {
    FakeService service;
    service.add_account("q@x.example", "pw");
    // Tokens of half a minute are renewed before every use.
    if (what == Hang::renewal) service.set_access_lifetime(30);
    const fs::path home = testing::temp_dir("quit-e2e");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"ORVANE_FAKE_LOCALE", ""},
                                                 {"ORVANE_FAKE_SECRETS", "memory"},
                                                 {"no_proxy", "*"}};
    {
        Program p(env);
        p.ok("settings_set", {{"key", "api_url"}, {"value", service.base_url()}});
        p.ok("auth_login", {{"email", "q@x.example"}, {"password", "pw"}});
        p.ok("settings_set", {{"key", "api_url"}, {"value", service.base_url()}});
        p.ok("sync_now");
        const Json generation = p.ok("draft_context").value("generation", Json());

        // From here the service takes every request of these paths and never answers.
        if (what == Hang::renewal) {
            for (int i = 0; i < 4; ++i) service.fault("/auth/refresh", never_answered());
        } else {
            for (int i = 0; i < 2; ++i) service.fault("/account/devices", never_answered());
            for (int i = 0; i < 4; ++i) service.sync().fault_prefix("/sync/v2/", never_answered());
        }
        const size_t before = service.requests().size();
        p.send("account_action", {{"action", "devices"}});
        p.send("sync_diagnostics",
               {{"action", "check"}, {"requestId", "quit-1"}, {"target", nullptr}, {"generation", generation}});
        p.send("sync_now");
        const auto in_hand = [&] {
            size_t sync = 0, renewals = 0;
            const auto seen = service.requests();
            for (size_t i = before; i < seen.size(); ++i) {
                if (seen[i].target.starts_with("/sync/v2/")) ++sync;
                if (seen[i].target == "/auth/refresh") ++renewals;
            }
            if (what == Hang::renewal) return renewals >= 1;
            return service.requests_to("/account/devices").size() == 2 && sync >= 1;
        };
        for (int i = 0; i < 3000 && !in_hand(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(in_hand()) << "the hanging requests did not all reach the service";

        if (how == Quit::sigterm) kill(p.child.pid, SIGTERM);
        else {
            close(p.child.in);
            p.child.in = -1;
        }
        const auto took = p.wait_for_end(30s);
        EXPECT_LT(took, kQuitBound) << "the program ended "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                    << " ms after it was told to quit";
    }

    // The lock went with the process: a new start is not handed to a first one.
    auto again = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                      R"({"id":1,"window":"main","cmd":"settings_get_all","args":{}})" "\n");
    EXPECT_EQ(again.code, 0) << again.err;
    const auto answers = testing::read_line_run(again.out).answers;
    EXPECT_TRUE(answers.contains(1) && answers.at(1).contains("ok")) << again.out << again.err;
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(ShellQuitE2E, SigtermEndsTheProgramWhileTheServiceHangs) {
    quit_while_the_service_hangs(Quit::sigterm, Hang::requests);
}

TEST(ShellQuitE2E, TheEndOfInputEndsTheProgramWhileTheServiceHangs) {
    quit_while_the_service_hangs(Quit::end_of_input, Hang::requests);
}

// The renewal keeps its short grace (it may have been answered), the callers waiting for it do not.
TEST(ShellQuitE2E, SigtermEndsTheProgramWhileTheServiceHoldsARenewal) {
    quit_while_the_service_hangs(Quit::sigterm, Hang::renewal);
}

}  // namespace
}  // namespace orvane::app
