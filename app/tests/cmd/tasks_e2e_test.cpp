// The task and note commands through the built program's headless host: answers in both
// languages, the event, the export under XDG_DATA_HOME in the computer's own zone, what the
// fake opener was handed, and the rows as the sqlite3 program reads them.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

struct CmdTasksE2E : ::testing::Test {
    std::filesystem::path home = testing::temp_dir("tasks-e2e");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()},
                                           {"ORVANE_FAKE_LOCALE", ""},
                                           {"ORVANE_FAKE_NOW", "2026-03-03T09:00:00Z"},
                                           {"ORVANE_FAKE_OPENER_LOG", (home / "opened.txt").string()}};
    ~CmdTasksE2E() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // The answers by id; the event lines as written go to `events`.
    std::map<Json, Json> run(const std::string& input, std::vector<std::string>* events = nullptr) {
        const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, input);
        EXPECT_EQ(done.code, 0) << done.err;
        auto lines = testing::read_line_run(done.out);
        if (events) events->insert(events->end(), lines.event_lines.begin(), lines.event_lines.end());
        return std::move(lines.answers);
    }
    std::string sql(const std::string& query) {
        const std::string cmd = "sqlite3 '" + (home / "app.orvane" / "guest.db").string() + "' \"" + query + "\"";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        return out;
    }
    std::string opened() {
        std::ifstream in(home / "opened.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(CmdTasksE2E, BothLanguagesTheEventTheExportAndTheRows) {
    env["TZ"] = "Europe/Moscow";
    std::vector<std::string> events;
    auto a = run(R"({"id":1,"cmd":"tasks_create","args":{"title":"  "}})" "\n"
                 R"({"id":2,"cmd":"settings_set","args":{"key":"language","value":"en"}})" "\n"
                 R"({"id":3,"cmd":"tasks_create","args":{"title":"x","estimate":41}})" "\n"
                 R"({"id":4,"cmd":"tasks_create","args":{"title":" Plan "}})" "\n"
                 R"({"id":5,"window":"overlay","cmd":"notes_park","args":{"text":"idea"}})" "\n"
                 R"({"id":6,"cmd":"notes_export"})" "\n"
                 R"({"id":7,"cmd":"open_url","args":{"url":" https://example.org/x "}})" "\n"
                 R"({"id":8,"cmd":"lists_create","args":{"name":"Tasks"}})" "\n",
                 &events);
    EXPECT_EQ(a[1]["err"], "название задачи не может быть пустым");
    EXPECT_EQ(a[3]["err"], "task estimate: allowed from 1 to 40 blocks");
    EXPECT_TRUE(a[4]["ok"].is_number_integer()) << a[4].dump();
    EXPECT_TRUE(a[5]["ok"].is_number_integer()) << a[5].dump();
    const std::string folder = (home / "app.orvane" / "notes-20260303-120000").string();
    EXPECT_EQ(a[6]["ok"], folder);
    EXPECT_EQ(a[7]["ok"], nullptr);
    EXPECT_EQ(a[8]["err"], "“Tasks” is a name taken by a screen");
    EXPECT_NE(std::find(events.begin(), events.end(), R"({"event":"notes:changed","payload":null})"), events.end());
    EXPECT_EQ(opened(), "folder " + folder + "\nurl https://example.org/x\n");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "Parking.md"));
    EXPECT_EQ(sql("SELECT title || ',' || position FROM tasks; SELECT count(*) FROM task_lists;"), "Plan,-1\n0\n");
    EXPECT_EQ(sql("SELECT title || ',' || origin FROM notes;"), "idea,parked\n");
}

TEST_F(CmdTasksE2E, TheExportStampIsLocalTime) {
    env["TZ"] = "America/New_York";
    auto a = run(R"({"id":1,"cmd":"notes_export"})" "\n");
    EXPECT_EQ(a[1]["ok"], (home / "app.orvane" / "notes-20260303-040000").string());
}

}  // namespace
}  // namespace orvane::app
