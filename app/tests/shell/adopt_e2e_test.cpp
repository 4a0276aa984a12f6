// Start-up takes over rows made before this device had its id band: a profile prepared with the
// sqlite3 program, then orvane-app started on it in its headless host.
#include <cstdio>

#include <gtest/gtest.h>

#include "app/tests/support/build_paths.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

using testing::run_program;

struct ShellAdoptE2E : ::testing::Test {
    std::filesystem::path home = testing::temp_dir("adopt");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", home.string()}, {"ORVANE_FAKE_LOCALE", ""}};
    std::filesystem::path db() const { return home / "app.orvane" / "guest.db"; }
    ~ShellAdoptE2E() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // The sqlite3 program's answer to `sql` on the profile.
    std::string sql(const std::string& text) {
        const auto done = run_program({"/usr/bin/sqlite3", db().string()}, {}, text + "\n");
        EXPECT_EQ(done.code, 0) << done.err;
        return done.out;
    }
    testing::Child::Done start() {
        return run_program({ORVANE_APP_BINARY, "--headless"}, env, "{\"id\":1,\"cmd\":\"settings_get_all\",\"args\":{}}\n");
    }
    void prepare() {
        ASSERT_EQ(start().code, 0);
        sql("INSERT INTO task_lists (id, device_id, name, created_at, updated_at) VALUES (3, '', 'l', 'a', 'b');"
            "INSERT INTO tasks (id, device_id, title, list_id, created_at, updated_at) VALUES"
            " (1, (SELECT value FROM settings WHERE key = 'device_id'), 'a', 3, 'x', 'u'),"
            " (2, '0000000000000000', 'b', NULL, 'x', 'u'), (7, 'other', 'o', NULL, 'x', 'u');"
            "INSERT INTO task_steps (id, device_id, task_id, title, created_at, updated_at) VALUES (1, '', 2, 's', 'x', 'u');"
            "INSERT INTO notes (id, device_id, body, list_id, task_id, origin, created_at, updated_at) VALUES (1, '', 'b', 3, 1, 'quick', 'x', 'u');"
            "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, task_id) VALUES (4, '', 'focus', 1, 'a', 'b', 'completed', 1);"
            "INSERT INTO guests (segment_id, device_id, code, seen_at) VALUES (4, '', 'g', 's');"
            "INSERT INTO habits (id, device_id, name, color, created_at, updated_at) VALUES (2, '', 'h', 1, 'a', 'b');"
            "INSERT INTO habit_marks (habit_id, date, state, marked_at, device_id, updated_at) VALUES (2, '2024-03-01', 'done', 'm', '', 'u');"
            "INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (1, '', 't', 5, 'task', 1);"
            "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (1, '', 't', 1, 'focus_clean', 4);");
    }
    // Every moved id and reference, as the sqlite3 program prints them.
    std::string state() {
        return sql("SELECT 'list ' || (id >= 1000000000) FROM task_lists;"
                   "SELECT 'task ' || title || ' ' || (id >= 1000000000) || ' ' || coalesce(list_id = (SELECT id FROM task_lists), '-') FROM tasks ORDER BY title;"
                   "SELECT 'step ' || (task_id = (SELECT id FROM tasks WHERE title = 'b')) FROM task_steps;"
                   "SELECT 'note ' || (id >= 1000000000) || (task_id = (SELECT id FROM tasks WHERE title = 'a')) FROM notes;"
                   "SELECT 'segment ' || (task_id = (SELECT id FROM tasks WHERE title = 'a')) FROM segments;"
                   "SELECT 'guest ' || (segment_id = (SELECT id FROM segments)) FROM guests;"
                   "SELECT 'mark ' || (habit_id = (SELECT id FROM habits)) FROM habit_marks;"
                   "SELECT 'xp ' || (ref_id = (SELECT id FROM tasks WHERE title = 'a')) FROM xp_events;"
                   "SELECT 'token ' || (ref_id = (SELECT id FROM segments)) FROM token_ledger;"
                   "SELECT 'search ' || count(*) FROM search WHERE kind = 'task' AND ref_id IN (SELECT id FROM tasks);"
                   "SELECT 'unset ' || count(*) FROM tasks WHERE device_id IN ('', '0000000000000000');"
                   "SELECT 'quiet ' || count(*) FROM sync_quiet;");
    }
};

TEST_F(ShellAdoptE2E, StartMovesOldRowsIntoTheBandOnce) {
    prepare();
    const auto first = start();
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err.find("не удалось принять"), std::string::npos) << first.err;
    const std::string moved = state();
    EXPECT_EQ(moved,
              "list 1\ntask a 1 1\ntask b 1 -\ntask o 0 -\nstep 1\nnote 11\nsegment 1\nguest 1\nmark 1\nxp 1\ntoken 1\n"
              "search 3\nunset 0\nquiet 0\n");
    const std::string ids = sql("SELECT group_concat(id) FROM (SELECT id FROM tasks UNION ALL SELECT id FROM segments ORDER BY 1);");
    ASSERT_EQ(start().code, 0);
    EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM tasks UNION ALL SELECT id FROM segments ORDER BY 1);"), ids);
    EXPECT_EQ(state(), moved);
}

TEST_F(ShellAdoptE2E, AFailureIsReportedAndTheStartGoesOn) {
    prepare();
    sql("CREATE TRIGGER fail_adopt BEFORE UPDATE OF id ON notes BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    const std::string before = state();
    const auto done = start();
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_NE(done.err.find("не удалось принять прежние строки: "), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("injected"), std::string::npos) << done.err;
    EXPECT_NE(done.out.find("\"id\":1,\"ok\""), std::string::npos) << done.out;  // the start went on
    EXPECT_EQ(state(), before);
    EXPECT_NE(before.find("quiet 0"), std::string::npos);
}

}  // namespace
}  // namespace orvane::app
