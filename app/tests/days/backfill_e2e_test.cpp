// The one-off experience backfill at start-up, on a guest.db written with the sqlite3 tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
    const std::string cmd = "sqlite3 '" + db.string() + "' \"" + sql + "\"";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "<popen failed>";
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(DayBackfillE2E, CountsEveryDayWithDataOnceAndSetsItsKey) {
    const auto home = testing::temp_dir("backfill");
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}};
    const auto db = home / "app.orvane" / "guest.db";
    ASSERT_EQ(testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "").code, 0);
    ASSERT_EQ(sqlite(db, "SELECT value FROM settings WHERE key = 'xp_v2_backfill'"), "1");

    // An older profile: segments and a violation on three past days, no backfill key.
    sqlite(db,
           "DELETE FROM settings WHERE key = 'xp_v2_backfill'; DELETE FROM day_stats;"
           "INSERT INTO segments (kind, planned_secs, started_at, ended_at, outcome, worked_secs) VALUES "
           "('focus', 1500, '2024-03-01T09:00:00Z', '2024-03-01T09:25:00Z', 'completed', 1500),"
           "('focus', 1500, '2024-03-02T09:00:00Z', '2024-03-02T09:25:00Z', 'aborted', 700);"
           "INSERT INTO violations (ts, kind, target, action_taken, penalty_xp) VALUES "
           "('2024-03-05T10:00:00Z', 'site', 'news.test', 'returned', 5);"
           // Nine more completed focus on the 4th: ten in all, the first step of the blocks ladder.
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
           "INSERT INTO segments (kind, planned_secs, started_at, ended_at, outcome, worked_secs) "
           "SELECT 'focus', 1500, printf('2024-03-04T%02d:00:00Z', 8 + i), printf('2024-03-04T%02d:25:00Z', 8 + i), "
           "'completed', 1500 FROM n;");
    const auto second = testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(sqlite(db, "SELECT group_concat(date || ':' || completed_focus || aborted_focus || violations_count, ',') "
                         "FROM (SELECT * FROM day_stats WHERE date < '2025-01-01' ORDER BY date)"),
              "2024-03-01:100,2024-03-02:010,2024-03-04:900,2024-03-05:001");
    EXPECT_EQ(sqlite(db, "SELECT group_concat(code) FROM achievements WHERE code LIKE 'pomodoro%'"), "pomodoro_10");
    EXPECT_EQ(sqlite(db, "SELECT value FROM settings WHERE key = 'xp_v2_backfill'"), "1");
    const std::string stamps = sqlite(db, "SELECT group_concat(computed_at) FROM day_stats");

    ASSERT_EQ(testing::run_program({ORVANE_APP_BINARY, "--headless"}, env, "").code, 0);
    EXPECT_EQ(sqlite(db, "SELECT group_concat(computed_at) FROM day_stats"), stamps);  // nothing counted again
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace orvane::app
