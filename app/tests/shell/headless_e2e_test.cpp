// The built orvane-app driven end to end through its headless host, as CI runs it: a fresh
// XDG_DATA_HOME, no XDG_RUNTIME_DIR, no display.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/ground/context.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/store.hpp"

namespace orvane::app {
namespace {

using testing::Child;

struct ShellHeadlessE2E : ::testing::Test {
    std::filesystem::path home = testing::temp_dir("e2e");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}};
    std::filesystem::path data() const { return home / "app.orvane"; }
    ~ShellHeadlessE2E() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(ShellHeadlessE2E, StartsOnAnEmptyFolderAndAnswersCommands) {
    const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                           "{\"id\":1,\"window\":\"mini\",\"cmd\":\"settings_get_all\"}\n"
                                           "\n"
                                           "{\"id\":\"b\",\"window\":\"overlay\",\"cmd\":\"window_bars\",\"args\":{}}\n"
                                           "{\"id\":3,\"cmd\":\"detox_state\",\"args\":{}}\n"
                                           "{\"id\":4,\"window\":\"mini\",\"cmd\":\"plugin:event|listen\"}\n"
                                           "{\"id\":5,\"cmd\":\"window_bars\",\"args\":{\"night\":1}}\n"
                                           "not json\n");
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_TRUE(std::filesystem::exists(data() / "guest.db"));
    const auto lines = lines_of(done.out);
    ASSERT_EQ(lines.size(), 6u) << done.out;
    const Json first = Json::parse(lines[0]);
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["ok"]["language"], "ru");  // no locale: Russian, and stored
    EXPECT_EQ(first["ok"]["api_url"], "https://api.orvane.invalid");
    EXPECT_EQ(first["ok"]["device_id"].get<std::string>().size(), 16u);
    EXPECT_TRUE(first["ok"].contains("starter_rules_seeded"));  // the first start wrote the starter rules
    EXPECT_EQ(lines[1], R"({"id":"b","err":"Command window_bars not allowed by ACL"})");
    EXPECT_EQ(lines[2], R"({"id":3,"err":"Command detox_state not found"})");
    EXPECT_EQ(lines[3], R"({"id":4,"ok":1})");
    EXPECT_EQ(lines[4], R"({"id":5,"err":"invalid args `night` for command `window_bars`: invalid type: integer, expected a boolean"})");
    EXPECT_EQ(lines[5], R"({"id":null,"err":"bad request: a line must be one JSON object"})");
}

TEST_F(ShellHeadlessE2E, FirstStartFollowsTheLocaleLaterStartsKeepTheChoice) {
    env["ORVANE_FAKE_LOCALE"] = "en_US.UTF-8";
    auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "{\"id\":1,\"cmd\":\"settings_get_all\"}\n");
    EXPECT_EQ(Json::parse(lines_of(done.out).at(0))["ok"]["language"], "en");
    env["ORVANE_FAKE_LOCALE"] = "ru_RU";
    done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "{\"id\":1,\"cmd\":\"settings_get_all\"}\n");
    EXPECT_EQ(Json::parse(lines_of(done.out).at(0))["ok"]["language"], "en");
}

TEST_F(ShellHeadlessE2E, AnUnreadableDatabaseIsReportedAndLogged) {
    std::filesystem::create_directories(data());
    std::ofstream(data() / "guest.db") << std::string(4096, 'x');
    for (int start = 1; start <= 2; ++start) {
        const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "");
        EXPECT_EQ(done.code, 1);
        EXPECT_TRUE(done.err.starts_with("«Лурвен» не запустился: ошибка базы данных: ")) << done.err;
        EXPECT_TRUE(done.out.empty());
        std::ifstream log(data() / "startup-error.log");
        std::string line;
        int count = 0;
        while (std::getline(log, line)) {
            ++count;
            EXPECT_NE(line.find("+00:00 ошибка базы данных: "), std::string::npos) << line;
        }
        EXPECT_EQ(count, start);
    }
}

TEST_F(ShellHeadlessE2E, HostileLinesAreRefusedAndLaterLinesStillRun) {
    const std::string deep = std::string(47000, '[') + std::string(47000, ']');
    const std::string nested_ok = std::string(500, '[') + std::string(500, ']');
    std::string input;
    input += "{\"id\":1,\"cmd\":\"window_bars\",\"args\":{\"x\":" + deep + "}}\n";
    input += std::string("{\"id\":2,\"cmd\":\"settings_get_all\"}\0garbage\n", 42);
    input += "{\"id\":3,\"cmd\":\"window_bars\",\"args\":{\"x\":" + nested_ok + "}}\n";
    input += "[1]\n";
    input += "{\"id\":5,\"cmd\":\"window_bars\",\"args\":{\"night\":true}}\n";
    const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, input);
    EXPECT_EQ(done.code, 0) << done.err;
    const auto lines = lines_of(done.out);
    ASSERT_EQ(lines.size(), 5u) << done.out.substr(0, 2000);
    EXPECT_EQ(lines[0], R"({"id":null,"err":"bad request: JSON nests deeper than 512 levels"})");
    EXPECT_EQ(lines[1], R"({"id":null,"err":"bad request: a line must be one JSON object"})");
    // Within the bound the line reaches the command, which takes no such member.
    EXPECT_EQ(Json::parse(lines[2])["id"], 3);
    EXPECT_EQ(lines[3], R"({"id":null,"err":"bad request: a line must be one JSON object"})");
    EXPECT_EQ(lines[4], R"({"id":5,"ok":null})");
}

TEST_F(ShellHeadlessE2E, TheDataFolderIsPrivateAndAnUnusableOneSaysWhy) {
    auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "");
    EXPECT_EQ(done.code, 0) << done.err;
    struct stat st {};
    ASSERT_EQ(::stat(data().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // XDG_DATA_HOME below a plain file: the folder cannot be made, and the report says so.
    std::ofstream(home / "plain") << "x";
    env["XDG_DATA_HOME"] = (home / "plain" / "share").string();
    done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "");
    EXPECT_EQ(done.code, 1);
    EXPECT_EQ(done.err, "«Лурвен» не запустился: не удалось подготовить каталог данных: " + (home / "plain").string() +
                            "/share: Not a directory\n");
}

TEST_F(ShellHeadlessE2E, AForeignDatabaseIsRefusedUntouched) {
    std::filesystem::create_directories(data());
    ASSERT_EQ(std::system(("sqlite3 " + (data() / "guest.db").string() + " 'CREATE TABLE t (x)'").c_str()), 0);
    const auto size = std::filesystem::file_size(data() / "guest.db");
    const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "");
    EXPECT_EQ(done.code, 1);
    EXPECT_NE(done.err.find("ошибка базы данных: не база профиля: в файле "), std::string::npos) << done.err;
    EXPECT_EQ(std::filesystem::file_size(data() / "guest.db"), size);
    EXPECT_FALSE(std::filesystem::exists(data() / "guest.db-wal"));
}

TEST_F(ShellHeadlessE2E, AFileSizeLimitIsAFailedStartNotASilentDeath) {
    // The limit is inherited by the child; SIGXFSZ is left at its default here, as a shell leaves it.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Child child = Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    const auto done = child.finish();
    EXPECT_EQ(done.code, 1) << done.err;
    EXPECT_TRUE(done.err.starts_with("«Лурвен» не запустился: ")) << done.err;
}

TEST_F(ShellHeadlessE2E, ASecondStartOnTheSameFolderOnlyAsksTheFirstToShow) {
    Child first = Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    first.write("{\"id\":1,\"cmd\":\"window_bars\",\"args\":{\"night\":true}}\n");
    ASSERT_EQ(first.read_line(), R"({"id":1,"ok":null})");  // the first is up and holds the lock

    const auto second = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                             "{\"id\":9,\"cmd\":\"window_bars\",\"args\":{\"night\":true}}\n");
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(second.out.empty()) << second.out;

    // Another data folder is another instance.
    const auto other_home = testing::temp_dir("e2e-other");
    auto other_env = env;
    other_env["XDG_DATA_HOME"] = other_home.string();
    const auto other = testing::run_program({ORVANE_APP_BINARY, "--headless"}, other_env,
                                            "{\"id\":2,\"cmd\":\"window_bars\",\"args\":{\"night\":true}}\n");
    EXPECT_EQ(other.out, "{\"id\":2,\"ok\":null}\n");
    std::filesystem::remove_all(other_home);

    // The hand-over brought main forward, which hides the mini window with its event.
    EXPECT_EQ(first.read_line(), R"({"event":"mini:hidden","payload":null})");
    first.write("{\"id\":3,\"cmd\":\"window_bars\",\"args\":{\"night\":false}}\n");
    EXPECT_EQ(first.read_line(), R"({"id":3,"ok":null})");
    EXPECT_EQ(first.finish().code, 0);
}

TEST(ShellHeadlessE2EPrint, PermissionsExportForThePageTests) {
    const auto done = testing::run_program({ORVANE_APP_BINARY, "--print-permissions"}, {}, "");
    ASSERT_EQ(done.code, 0);
    const Json j = Json::parse(done.out);
    EXPECT_EQ(j["main"].size(), 187u);
    EXPECT_EQ(j["mini"].size(), 19u);
    EXPECT_EQ(j["overlay"].size(), 8u);
}

TEST(ShellHeadlessE2EPrint, HelpVersionAndAnUnknownArgument) {
    const auto help = testing::run_program({ORVANE_APP_BINARY, "--help"}, {}, "");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: orvane-app")) << help.out;
    // Every option the program takes has its line.
    for (const char* option : {"--serve [port]", "--headless", "--system-services", "--print-permissions", "--help",
                               "--version"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;

    const auto version = testing::run_program({ORVANE_APP_BINARY, "--version"}, {}, "");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "orvane-app " + std::string(kVersion) + "\n");

    // The first word decides, and nothing starts after --help or --version.
    EXPECT_EQ(testing::run_program({ORVANE_APP_BINARY, "--version", "--bogus"}, {}, "").code, 0);

    const auto bogus = testing::run_program({ORVANE_APP_BINARY, "--bogus"}, {}, "");
    EXPECT_EQ(bogus.code, 2);
    EXPECT_TRUE(bogus.out.empty()) << bogus.out;
    EXPECT_TRUE(bogus.err.starts_with("orvane-app: unknown argument --bogus\n")) << bogus.err;
    EXPECT_NE(bogus.err.find(help.out), std::string::npos) << "the usage follows on stderr";
}

// Waits up to 10 s for the child to end with its input still open, then closes its pipes; the
// wait status, or nothing when it is still running (it is then killed).
std::optional<int> end_status(Child& child) {
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = waitpid(child.pid, &status, WNOHANG);
        if (ended == 0) usleep(10000);
    }
    if (ended != child.pid) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    close(child.in);
    close(child.out);
    close(child.err);
    if (ended != child.pid) return std::nullopt;
    return status;
}

// A session's log-out (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) end a headless
// run through the exit routine, with 0, while its input is still open.
TEST_F(ShellHeadlessE2E, TheEndingSignalsRunTheExitRoutine) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Child child = Child::start({ORVANE_APP_BINARY, "--headless"}, env);
        child.write("{\"id\":1,\"cmd\":\"window_bars\",\"args\":{\"night\":true}}\n");
        ASSERT_EQ(child.read_line(), R"({"id":1,"ok":null})");
        ASSERT_EQ(kill(child.pid, sig), 0);
        const std::optional<int> status = end_status(child);
        ASSERT_TRUE(status.has_value()) << "still running with its input open";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

// The exit routine closes a running planned focus when a log-out ends the program.
TEST_F(ShellHeadlessE2E, ALogOutDuringAPlannedFocusRecordsItAborted) {
    Child child = Child::start({ORVANE_APP_BINARY, "--headless"}, env);
    child.write("{\"id\":1,\"cmd\":\"timer_start\",\"args\":{}}\n");
    const Json started = Json::parse(child.read_line());
    if (started.value("err", "") == "Command timer_start not found") {
        child.finish();
        GTEST_SKIP() << "the timer commands are not in this build";
    }
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    const std::optional<int> status = end_status(child);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    auto store = storage::Store::open_connection(data() / "guest.db");
    ASSERT_TRUE(store) << store.error().message;
    auto outcome = store->query_value<std::string>("SELECT group_concat(outcome) FROM segments");
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->value_or(""), "aborted");
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// The timer through the program: a planned focus left at the end of input is recorded aborted;
// an open-ended one is stored open and the next start takes it over.
TEST_F(ShellHeadlessE2E, EndOfInputClosesAPlannedFocusAndKeepsAnOpenEndedOne) {
    auto first = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                      "{\"id\":1,\"cmd\":\"timer_start\",\"args\":{}}\n"
                                      "{\"id\":2,\"cmd\":\"timer_switch\",\"args\":{\"kind\":\"nap\"}}\n");
    ASSERT_EQ(first.code, 0) << first.err;
    auto lines = lines_of(first.out);
    ASSERT_EQ(lines.size(), 2u) << first.out;
    EXPECT_EQ(Json::parse(lines[0])["ok"]["kind"], "focus");
    EXPECT_EQ(lines[1], R"({"id":2,"err":"неизвестная фаза: nap"})");
    {
        auto store = storage::open_store(data() / "guest.db");
        ASSERT_TRUE(store);
        auto aborted = store->query_value<int64_t>("SELECT count(*) FROM segments WHERE outcome = 'aborted'");
        ASSERT_TRUE(aborted && *aborted);
        EXPECT_EQ(**aborted, 1);
    }
    auto second = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                       "{\"id\":1,\"cmd\":\"timer_unplanned\",\"args\":{\"kind\":\"focus\"}}\n");
    ASSERT_EQ(second.code, 0) << second.err;
    auto third = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                      "{\"id\":1,\"cmd\":\"timer_snapshot\"}\n");
    ASSERT_EQ(third.code, 0) << third.err;
    lines = lines_of(third.out);
    ASSERT_EQ(lines.size(), 1u) << third.out;
    EXPECT_EQ(Json::parse(lines[0])["ok"]["mode"], "open_ended");
    EXPECT_EQ(Json::parse(lines[0])["ok"]["active"], true);
}

}  // namespace
}  // namespace orvane::app
