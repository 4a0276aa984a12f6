// Breathing practices through the built program's headless host, and the rows they leave, read
// back with the sqlite3 tool.
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/sqlite_cli.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

using testing::sqlite;

TEST(MeditationE2E, StartRefusalGiveUpStateAndJournal) {
    const auto home = testing::temp_dir("breath-e2e");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}};
    const auto done = testing::run_program(
        {ORVANE_APP_BINARY, "--headless"}, env,
        "{\"id\":1,\"window\":\"mini\",\"cmd\":\"meditation_state\"}\n"
        "{\"id\":2,\"cmd\":\"meditation_start\",\"args\":{\"code\":\"box\",\"secs\":300,\"context\":\"solo\"}}\n"
        "{\"id\":3,\"cmd\":\"meditation_start\",\"args\":{\"code\":\"box\",\"secs\":300,\"context\":\"solo\"}}\n"
        "{\"id\":4,\"cmd\":\"meditation_give_up\"}\n"
        "{\"id\":5,\"cmd\":\"meditation_give_up\"}\n"
        "{\"id\":6,\"cmd\":\"meditation_start\",\"args\":{\"code\":\"box\",\"secs\":60.5}}\n"
        "{\"id\":7,\"cmd\":\"meditation_journal\"}\n"
        "{\"id\":8,\"window\":\"mini\",\"cmd\":\"meditation_start\",\"args\":{\"code\":\"box\",\"secs\":60}}\n");
    ASSERT_EQ(done.code, 0) << done.err;
    std::vector<Json> lines;
    std::istringstream in(done.out);
    for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
    ASSERT_EQ(lines.size(), 8u) << done.out;

    EXPECT_TRUE(lines[0]["ok"]["live"].is_null());
    EXPECT_EQ(lines[0]["ok"]["solo"]["code"], "box");
    EXPECT_EQ(lines[1]["ok"]["live"]["context"], "solo");
    EXPECT_EQ(lines[1]["ok"]["live"]["timeline"].front()["kind"], "settle");
    EXPECT_EQ(lines[2]["err"], "практика уже идёт");
    EXPECT_EQ(lines[3]["ok"]["last"]["outcome"], "gave_up");
    EXPECT_EQ(lines[4]["err"], "практика не идёт");
    EXPECT_TRUE(lines[5].contains("err"));  // a fraction is refused before the body
    EXPECT_EQ(lines[6]["ok"]["recent"].size(), 1u);
    EXPECT_EQ(lines[6]["ok"]["techniques"].size(), 5u);
    EXPECT_EQ(lines[7]["err"], "Command meditation_start not allowed by ACL");

    EXPECT_EQ(sqlite(home / "app.orvane" / "guest.db",
                     "SELECT technique, context, outcome, planned_secs FROM meditation_sessions"),
              "box|solo|gave_up|300\n");
    EXPECT_EQ(sqlite(home / "app.orvane" / "guest.db", "SELECT count(*) FROM xp_events WHERE reason LIKE 'meditation%'"),
              "0\n");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
