// The rule, application and usage commands through the built program's headless host, with
// the rows they leave checked by the sqlite3 command-line tool.
#include <gtest/gtest.h>

#include <sstream>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

TEST(CmdRulesE2E, TheSevenCommandsLeaveTheirRows) {
    const auto home = testing::temp_dir("rules-e2e");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}};
    const std::string input =
        R"({"id":1,"cmd":"rules_add","args":{"kind":"site","pattern":" https://Docs.Example.ORG/path "}})" "\n"
        R"({"id":2,"cmd":"rules_add","args":{"kind":"app","pattern":"/bin/sh","scope":"break"}})" "\n"
        R"({"id":3,"cmd":"rules_add","args":{"kind":"app","pattern":"gone-tool"}})" "\n"
        R"({"id":4,"cmd":"rules_list","args":{"scope":"break"}})" "\n"
        R"({"id":5,"cmd":"rules_icons","args":{}})" "\n"
        R"({"id":6,"cmd":"apps_distracting_set","args":{"packages":["com.example.game"," com.example.game"]}})" "\n"
        R"({"id":7,"cmd":"apps_seen","args":{}})" "\n"
        R"({"id":8,"cmd":"usage_ingest","args":{}})" "\n";
    auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, input);
    ASSERT_EQ(done.code, 0) << done.err;
    auto a = testing::read_line_run(done.out).answers;
    ASSERT_TRUE(a[1].contains("ok")) << done.out;
    ASSERT_TRUE(a[3].contains("ok")) << done.out;
    const Json breaks = a[4]["ok"];
    ASSERT_TRUE(breaks.is_array()) << done.out;
    EXPECT_EQ(breaks[0]["pattern"], "/bin/sh");
    EXPECT_EQ(a[5]["ok"].size(), 1u) << done.out;  // the fake's picture for the one real file
    EXPECT_TRUE(a[5]["ok"].contains("/bin/sh"));
    EXPECT_EQ(a[6]["ok"], nullptr);
    EXPECT_EQ(a[7]["ok"].dump(),
              R"([{"package":"com.example.game","label":"com.example.game","icon":null,"distracting":true,"today_secs":0}])");
    EXPECT_EQ(a[8]["ok"], 0);

    const auto db = home / "app.orvane" / "guest.db";
    EXPECT_EQ(sqlite(db, "SELECT kind, pattern FROM rules WHERE pattern IN ('docs.example.org', '/bin/sh', 'gone-tool') ORDER BY id"),
              "site|docs.example.org\nbreak_app|/bin/sh\napp|gone-tool\n");
    EXPECT_EQ(sqlite(db, "SELECT value FROM settings WHERE key = 'distracting_apps'"), "[\"com.example.game\"]\n");
    EXPECT_EQ(sqlite(db, "SELECT stem, png IS NULL FROM app_icons WHERE stem IN ('gone-tool', 'sh') ORDER BY stem"), "gone-tool|1\nsh|0\n");

    // Removing, again through the program; the row goes, a built-in one stays.
    const std::string id = a[1]["ok"].dump();
    const std::string builtin = sqlite(db, "SELECT id FROM rules WHERE is_builtin = 1 LIMIT 1");
    done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env,
                                R"({"id":1,"cmd":"rules_remove","args":{"id":)" + id + "}}\n" +
                                    R"({"id":2,"cmd":"rules_remove","args":{"id":)" + builtin.substr(0, builtin.size() - 1) +
                                    "}}\n");
    a = testing::read_line_run(done.out).answers;
    EXPECT_EQ(a[1]["ok"], nullptr) << done.out;
    EXPECT_EQ(a[2]["ok"], nullptr) << done.out;
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM rules WHERE pattern = 'docs.example.org'"), "0\n");
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM rules WHERE id = " + builtin), "1\n");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
