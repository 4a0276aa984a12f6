// The detox journal through the built program's headless host, on a profile whose phone rows were
// written with the sqlite3 tool as synchronisation would leave them; the profile is compared
// before and after: nothing here writes a row.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/line_calls.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/sqlite_cli.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

using testing::sqlite;
using testing::sqlite_script;

// The answers in the order of their ids.
std::vector<Json> answers(const std::string& out) {
    std::vector<Json> in_order;
    for (auto& [id, answer] : testing::read_line_run(out).answers) in_order.push_back(std::move(answer));
    return in_order;
}

TEST(PhoneAwayE2E, JournalOfASeededProfileWritesNothing) {
    const auto home = testing::temp_dir("phone-e2e");
    const std::map<std::string, std::string> env{
        {"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}, {"ORVANE_FAKE_NOW", "2026-05-10T09:00:00Z"}};
    ASSERT_EQ(testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "").code, 0);
    const auto db = home / "app.orvane" / "guest.db";

    const std::string profile_b =
        R"({"device_id":"phone-b","name":"Pixel","preferences":{"goal_minutes":120},"updated_at":"2026-05-01T10:00:00Z"})";
    const std::string profile_a = R"(["phone-a","Galaxy",{"show_on_desktop":false},""])";
    const std::string stray = R"({"device_id":"phone-a","name":"X","preferences":{},"updated_at":""})";
    ASSERT_TRUE(sqlite_script(db, "UPDATE settings SET value = '10800' WHERE key = 'day_zone_secs'; "
               "INSERT INTO settings (key, value) VALUES ('phone_away:phone-b', '" + profile_b + "'), "
               "('phone_away:phone-a', '" + profile_a + "'), ('phone_away:phone-x', '" + stray + "'); "
               "INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, guest_code, "
               "guest_variant) VALUES "
               "(1, 'phone-b', '2026-05-09T20:00:00Z', '2026-05-09T21:00:00Z', 3600, 'completed', 'fox', 'base'), "
               "(2, 'phone-b', '2026-04-09T20:30:00Z', '2026-04-09T21:00:00Z', 1800, 'completed', NULL, NULL), "
               "(3, 'phone-b', '2026-04-09T20:00:00Z', '2026-04-09T20:59:59Z', 1800, 'broken', NULL, NULL), "
               "(4, 'phone-c', '2026-05-01T10:00:00Z', '2026-05-01T10:30:00Z', 1800, 'completed', NULL, NULL), "
               "(5, 'phone-a', '2026-05-01T10:00:00Z', '2026-05-01T10:30:00Z', 1800, 'completed', NULL, NULL); "
               "INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES "
               "(901, 'phone-b', '2026-05-09T21:00:00Z', 20, 'detox', 1), (902, 'phone-c', '2026-05-09T21:00:00Z', 7, 'detox', 1); "
               "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES "
               "(901, 'phone-b', '2026-05-09T21:00:00Z', 2, 'detox', 1), (902, 'phone-a', '2026-05-09T21:00:00Z', 5, 'detox', 1);"));
    // The start itself settles its own keys; the baseline is the profile after one more plain start.
    ASSERT_EQ(testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "").code, 0);
    const std::string before = sqlite(db, ".dump");
    ASSERT_NE(before.find("phone_away:phone-b"), std::string::npos);
    // Rows are stamped with the wall clock to the second: a rewrite must show as a new stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    std::string input =
        "{\"id\":1,\"cmd\":\"detox_journal\"}\n"
        "{\"id\":2,\"cmd\":\"detox_journal\",\"args\":{\"device\":\"phone-b\"}}\n"
        "{\"id\":3,\"cmd\":\"detox_journal\",\"args\":{\"device\":\"phone-c\",\"from\":\"2026-05-01\",\"to\":\"2026-05-02\"}}\n"
        "{\"id\":4,\"cmd\":\"detox_journal\",\"args\":{\"device\":\"phone-b\",\"from\":\"2026-04-10\",\"to\":\"2026-04-11\"}}\n"
        "{\"id\":5,\"cmd\":\"detox_journal\",\"args\":{\"from\":\"2026-04-31\"}}\n"
        "{\"id\":6,\"cmd\":\"detox_journal\",\"args\":{\"to\":\"2026-05-12\"}}\n"
        "{\"id\":7,\"cmd\":\"detox_preferences_set\",\"args\":{\"preferences\":{\"default_minutes\":3}}}\n"
        "{\"id\":8,\"cmd\":\"detox_preferences_set\",\"args\":{\"preferences\":{\"quiet\":null}}}\n"
        "{\"id\":9,\"window\":\"mini\",\"cmd\":\"detox_journal\"}\n";
    int id = 10;
    const char* unlisted[] = {"detox_start", "detox_state", "detox_apps", "detox_allowed_set",
                              "detox_dismiss", "detox_give_up", "detox_preview"};
    for (const char* name : unlisted) input += "{\"id\":" + std::to_string(id++) + ",\"cmd\":\"" + name + "\"}\n";
    const auto done = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, input);
    ASSERT_EQ(done.code, 0) << done.err;
    const auto lines = answers(done.out);
    ASSERT_EQ(lines.size(), 16u) << done.out;

    // The core's choice: the first phone by id; phone-a shares nothing; phone-x's row claims phone-a.
    const Json& first = lines[0]["ok"];
    std::vector<std::string> ids, names;
    for (const Json& d : first["devices"]) {
        ids.push_back(d["device_id"]);
        names.push_back(d["name"]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"phone-a", "phone-b", "phone-c"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Galaxy", "Pixel", "Телефон"}));
    EXPECT_EQ(first["device_id"], "phone-a");
    EXPECT_FALSE(first["shared"]);
    EXPECT_TRUE(first["rows"].empty());
    EXPECT_TRUE(first["completed_days"].empty());
    EXPECT_EQ(first["today"], "2026-05-10");
    EXPECT_EQ(first["devices"][2]["updated_at"], "");
    EXPECT_EQ(first["devices"][2]["preferences"]["goal_minutes"], 90);

    // phone-b over the default 30 days: 10 April 00:00 (+03:00) is the first instant of the range.
    const Json& b = lines[1]["ok"];
    EXPECT_TRUE(b["shared"]);
    EXPECT_EQ(b["preferences"]["goal_minutes"], 120);
    std::vector<int64_t> rows;
    for (const Json& r : b["rows"]) rows.push_back(r["id"]);
    EXPECT_EQ(rows, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(b["rows"][0]["xp"], 20);
    EXPECT_EQ(b["rows"][0]["tokens"], 2);
    EXPECT_EQ(b["rows"][0]["guest_code"], "fox");
    EXPECT_EQ(b["completed_days"], Json::parse(R"(["2026-04-10","2026-05-10"])"));

    // A phone known by its sessions only: shown, shared, the default profile.
    EXPECT_TRUE(lines[2]["ok"]["shared"]);
    ASSERT_EQ(lines[2]["ok"]["rows"].size(), 1u);
    EXPECT_EQ(lines[2]["ok"]["rows"][0]["xp"], 0);
    // One day: the broken session ended one second before it.
    ASSERT_EQ(lines[3]["ok"]["rows"].size(), 1u);
    EXPECT_EQ(lines[3]["ok"]["rows"][0]["id"], 2);

    EXPECT_EQ(lines[4]["err"], "Некорректная дата");
    EXPECT_EQ(lines[5]["err"], "Выберите период не больше года");
    EXPECT_EQ(lines[6]["err"], "Измените настройки на телефоне");
    EXPECT_TRUE(lines[7]["err"].get<std::string>().starts_with(
        "invalid args `preferences` for command `detox_preferences_set`: "))
        << lines[7];
    EXPECT_EQ(lines[8]["err"], "Command detox_journal not allowed by ACL");
    for (size_t i = 0; i < std::size(unlisted); ++i)
        EXPECT_EQ(lines[9 + i]["err"], std::string("Command ") + unlisted[i] + " not found");

    EXPECT_EQ(sqlite(db, ".dump"), before);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
