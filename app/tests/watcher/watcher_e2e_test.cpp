// The watcher in the built program: the headless host with the scripted foreground, the trace
// on stderr, and what it stored, read back with the sqlite3 tool.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    const auto done = testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "");
    std::string out = done.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(WatcherE2E, ForbiddenProgramIsTracedRecordedAndItsActivityStored) {
    if (!std::filesystem::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 tool";
    const auto home = testing::temp_dir("watcher-e2e");
    const auto script = home / "foreground.jsonl";
    std::ofstream(script) << R"({"exe":"/usr/bin/gedit"})" << '\n'
                          << "not json\n"
                          << R"({"exe":"/usr/games/game","class":"Game","idle":3})" << '\n';
    testing::Child app = testing::Child::start(
        {ORVANE_APP_BINARY, "--headless"},
        {{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}, {"ORVANE_TRACE", ""},
         {"ORVANE_FAKE_FOREGROUND", script.string()}});
    app.write("{\"id\":1,\"cmd\":\"timer_start\"}\n");
    EXPECT_NE(app.read_line().find("\"id\":1"), std::string::npos);
    // The grace period (2 s) passes on the real clock; then one record.
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    const auto done = app.finish();
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_NE(done.err.find("ORVANE_FAKE_FOREGROUND: bad line"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("] сессия=true окно=game сайт=— fullscreen=false → [warn]"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("record]"), std::string::npos) << done.err;

    const auto db = home / "app.orvane" / "guest.db";
    EXPECT_EQ(sqlite(db, "SELECT kind, target, action_taken, penalty_xp FROM violations"),
              "app|/usr/games/game|returned|5");
    EXPECT_EQ(sqlite(db, "SELECT amount, reason FROM xp_events WHERE reason = 'violation'"), "-5|violation");
    // gedit, then the game up to the exit (the tick without a window between them may merge
    // into a neighbour when a busy machine stretches the seconds).
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM activity_intervals WHERE app_name = 'gedit'"), "1");
    EXPECT_EQ(sqlite(db, "SELECT app_name FROM activity_intervals ORDER BY started_at DESC, id DESC LIMIT 1"), "game");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
