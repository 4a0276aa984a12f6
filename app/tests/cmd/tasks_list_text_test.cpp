// The open list's answer written as text has the bytes of the objects it was made from, dumped:
// awkward text, missing values and every kind of focus row included.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "app/cmd/tasks.hpp"
#include "app/dispatch/json_text.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane;
using namespace orvane::storage::testing;

namespace {

struct CmdTasksListText : RepoTest {
    std::string as_objects() {
        app::Json rows = app::Json::array();
        for (const auto& t : ok(storage::list_open_tasks(store))) rows.push_back(app::cmd::write_task(t));
        return app::dump_json(rows);
    }
    std::string as_text() { return app::dump_json(app::json_text_answer(ok(app::cmd::write_open_tasks_json(store)))); }
    void task(int64_t id, const std::string& title_sql, const std::string& rest = "NULL, NULL, NULL, NULL, NULL") {
        ok(store.exec("INSERT INTO tasks (id, title, notes, position, created_at, list_id, estimate_pomodoros,"
                      " due_date, remind_at, reminded_at) VALUES (" +
                      std::to_string(id) + ", " + title_sql + ", " + title_sql + ", " + std::to_string(id % 3) +
                      ", '2024-03-0" + std::to_string(1 + id % 9) + "T10:00:00Z', " + rest + ")"));
    }
    void segment(int64_t task, const char* outcome, const char* worked, const char* mode = "scheduled",
                 const char* group = "NULL", const char* start = "2024-03-10T10:00:00Z",
                 const char* end = "2024-03-10T10:25:00Z") {
        ok(store.exec(std::string("INSERT INTO segments (kind, task_id, planned_secs, started_at, ended_at, outcome,"
                                  " worked_secs, mode, group_id) VALUES ('focus', ") +
                      std::to_string(task) + ", 1500, '" + start + "', '" + end + "', '" + outcome + "', " + worked +
                      ", '" + mode + "', " + group + ")"));
    }
};

TEST_F(CmdTasksListText, EmptyList) { EXPECT_EQ(as_text(), as_objects()); }

TEST_F(CmdTasksListText, SameBytesAsTheDumpedObjects) {
    ok(store.exec("INSERT INTO task_lists (id, name, color) VALUES (7, 'l', '#b8552e')"));
    const char* titles[] = {
        "'plain'",
        "'кавычки \" и \\ обратная черта'",
        "'управляющие ' || char(1) || char(8) || char(9) || char(10) || char(12) || char(13) || char(31) || char(127)",
        "'ёж 🙂 中文 é'",
        "CAST(x'66ff6f' AS TEXT)",         // a byte no UTF-8 text has
        "CAST(x'e282' AS TEXT)",           // a cut sequence at the end
        "CAST(x'eda080' AS TEXT)",         // an encoded surrogate
        "CAST(x'c0af41' AS TEXT)",         // an overlong form
        "CAST(x'f4908080' AS TEXT)",       // above U+10FFFF
        "''",
        "'</script> \\u0000'",
    };
    int64_t id = 100;
    for (const char* t : titles) task(++id, t);
    task(++id, "'full'", "7, 4294967295, '2024-04-01', '2024-04-01T09:00:00Z', '2024-04-01T09:00:01Z'");
    task(++id, "'done'", "NULL, 3, NULL, NULL, NULL");
    ok(store.exec("UPDATE tasks SET status = 'done', completed_at = '2024-03-10T11:00:00Z' WHERE id = " +
                  std::to_string(id)));
    for (int64_t t = 101; t <= id; t += 2) {
        segment(t, "completed", "1500");
        segment(t, "completed", "NULL");
        segment(t, "manual_completed", "60");
        segment(t, "abandoned", "900");
    }
    segment(102, "completed", "NULL", "open_ended", "'g1'", "2024-03-10T10:00:00Z", "2024-03-10T11:00:00Z");
    segment(104, "manual_completed", "NULL", "open_ended", "'g2'", "2024-03-10T10:30:00Z", "2024-03-10T10:40:00Z");
    ok(store.exec("INSERT INTO segments (kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs)"
                  " VALUES ('rest', 103, 300, '2024-03-10T10:00:00Z', '2024-03-10T10:05:00Z', 'completed', 300)"));
    ok(store.exec("INSERT INTO task_steps (task_id, title, position, created_at, done) VALUES"
                  " (101, 'шаг \"1\"', 1, '2024-03-10T10:00:00Z', 0), (101, 'шаг 0', 0, '2024-03-10T10:00:00Z', 1),"
                  " (105, CAST(x'ff' AS TEXT), 0, '2024-03-10T10:00:00Z', 1),"
                  " (101, 'шаг 0 тоже', 0, '2024-03-10T10:00:00Z', 0), (101, 'шаг 0 раньше', 0, '2024-03-10T09:00:00Z', 0),"
                  " (101, 'шаг 0 позже', 0, '2024-03-10T10:00:00.5Z', 0), (101, 'шаг -1', -1, '2024-03-11T10:00:00Z', 0),"
                  " (" + std::to_string(id) + ", 'of a done task', 0, '2024-03-10T10:00:00Z', 0)"));
    const std::string objects = as_objects();
    ASSERT_NE(objects.find("шаг"), std::string::npos);
    ASSERT_NE(objects.find("\"done_pomodoros\":2"), std::string::npos);
    EXPECT_EQ(as_text(), objects);
}

// A closed segment without its own figure is worth the time between its stamps, as SQLite reads
// them: the plain form worked out here, every other one (or none) left to SQLite.
TEST_F(CmdTasksListText, WorkedTimeFromStampsOfEveryForm) {
    const char* stamps[][2] = {
        {"2024-02-28T23:59:00Z", "2024-03-01T00:01:00Z"},     // across a leap day
        {"1999-12-31T23:00:00Z", "2000-01-01T01:00:00Z"},     // across a century's leap year
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:30Z"},     // the first year
        {"2024-03-10 10:00:00", "2024-03-10 10:20:00"},       // no T, no Z
        {"2024-03-10T10:00:00.900Z", "2024-03-10T10:00:10.100Z"},  // fractions
        {"2024-03-10T10:00:00+02:00", "2024-03-10T10:00:00Z"},     // an offset
        {"2023-02-29T10:00:00Z", "2023-03-01T10:00:00Z"},     // a day the month has not
        {"2024-03-10T24:00:00Z", "2024-03-11T00:30:00Z"},     // the hour 24
        {"not a time", "2024-03-10T10:00:00Z"},               // nothing SQLite reads: no value
        {"2024-03-10T10:25:00Z", "2024-03-10T10:00:00Z"},     // ended before it started
    };
    int64_t id = 0;
    for (const auto& [start, end] : stamps) {
        task(++id, "'t'");
        segment(id, "completed", "NULL", "scheduled", "NULL", start, end);
        segment(id, "manual_completed", "NULL", "scheduled", "NULL", start, end);
    }
    task(++id, "'only no value'");
    segment(id, "completed", "NULL", "scheduled", "NULL", "x", "y");
    const std::string objects = as_objects();
    ASSERT_NE(objects.find("\"focus_secs\":240"), std::string::npos);   // the leap day
    ASSERT_NE(objects.find("\"focus_secs\":14400"), std::string::npos); // the century
    EXPECT_EQ(as_text(), objects);
}

// Sums added up outside SQLite still fail as SQLite's own do when they leave 64 bits, and
// still succeed when a later row brings them back.
TEST_F(CmdTasksListText, WorkedSumsBeyondSixtyFourBitsAsBefore) {
    task(1, "'over'");
    segment(1, "completed", "9223372036854775807");
    segment(1, "manual_completed", "1");
    ASSERT_FALSE(storage::list_open_tasks(store));
    const auto text = app::cmd::write_open_tasks_json(store);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), storage::list_open_tasks(store).error().text());
    ok(store.exec("DELETE FROM segments"));
    task(2, "'near'");
    segment(2, "completed", "9223372036854775807");
    segment(2, "completed", "-9223372036854775807", "scheduled", "NULL", "2024-03-10T11:00:00Z", "2024-03-10T11:25:00Z");
    EXPECT_EQ(as_text(), as_objects());
}

// The passes that read the focus rows and the steps name no order: their indexes give it. Read
// the other way round (as SQLite may read any statement without an order), the answer is the same.
TEST_F(CmdTasksListText, PassesReadBackwardsGiveTheSameAnswer) {
    for (int64_t id = 1; id <= 6; ++id) {
        task(id, "'t" + std::to_string(id) + "'");
        segment(id, "completed", std::to_string(100 * id).c_str());
        segment(id, "manual_completed", "7");
        const std::string n = std::to_string(id);
        segment(id, "completed", "NULL", "scheduled", "NULL", "2024-03-10T10:00:00Z", ("2024-03-10T10:0" + n + ":00Z").c_str());
        segment(id, "completed", "NULL", "scheduled", "NULL", "2024-03-10 10:00:00", ("2024-03-10 10:00:0" + n).c_str());
    }
    segment(2, "completed", "NULL", "open_ended", "'g1'", "2024-03-10T10:00:00Z", "2024-03-10T11:00:00Z");
    segment(5, "completed", "NULL", "open_ended", "'g2'", "2024-03-10T12:00:00Z", "2024-03-10T12:30:00Z");
    ok(store.exec("INSERT INTO task_steps (task_id, title, position, created_at, done) VALUES"
                  " (2, 'b', 1, '2024-03-10T10:00:00Z', 0), (2, 'a', 0, '2024-03-10T10:00:00Z', 1),"
                  " (5, 'c', 0, '2024-03-10T10:00:00Z', 0), (2, 'a0', 0, '2024-03-10T09:00:00Z', 0)"));
    const std::string objects = as_objects();
    EXPECT_EQ(as_text(), objects);
    ok(store.exec("PRAGMA reverse_unordered_selects = ON"));
    EXPECT_EQ(as_text(), objects);
}

// The list reads the open tasks' steps only: another thousand done tasks with steps of their own
// add no step of SQLite's machine to it.
TEST_F(CmdTasksListText, DoneTasksStepsAreNotRead) {
    for (int64_t id = 1; id <= 20; ++id) task(id, "'open'");
    ok(store.exec("INSERT INTO task_steps (task_id, title, position, created_at) VALUES"
                  " (3, 's', 0, '2024-03-10T10:00:00Z'), (7, 's', 0, '2024-03-10T10:00:00Z')"));
    auto machine_steps = [&] {
        int64_t steps = 0;
        sqlite3_trace_v2(
            store.handle(), SQLITE_TRACE_PROFILE,
            [](unsigned, void* total, void* stmt, void*) {
                *static_cast<int64_t*>(total) +=
                    sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
                return 0;
            },
            &steps);
        const std::string text = as_text();
        sqlite3_trace_v2(store.handle(), 0, nullptr, nullptr);
        EXPECT_NE(text.find("\"steps\":[{"), std::string::npos);
        return steps;
    };
    auto add_done_tasks = [&](int64_t first) {
        ok(store.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
                      " INSERT INTO tasks (id, title, status, position, created_at, completed_at) SELECT " +
                      std::to_string(first) +
                      " + i, 'done', 'done', i, '2024-03-01T10:00:00Z', '2024-03-02T10:00:00Z' FROM n"));
        ok(store.exec("INSERT INTO task_steps (task_id, title, position, created_at) SELECT id, 'done step', k,"
                      " '2024-03-01T10:00:00Z' FROM tasks, (SELECT 0 AS k UNION ALL SELECT 1) WHERE id >= " +
                      std::to_string(first)));
    };
    // The first list compiles the statements and adds the functions; each statement's count is
    // taken (and cleared) as it ends. Done tasks' steps past every open task's make each open
    // task's look-up end on one of them rather than at the index's end; more of them change nothing.
    (void)machine_steps();
    add_done_tasks(1000);
    const int64_t with_some = machine_steps();
    add_done_tasks(2000);
    ASSERT_EQ(count_rows("SELECT count(*) FROM task_steps"), 4002);
    EXPECT_GT(with_some, 0);
    EXPECT_EQ(machine_steps(), with_some);
}

// A writer that throws stops the list with its own exception, and the store goes on serving.
TEST_F(CmdTasksListText, AThrowingWriterStopsTheListCleanly) {
    task(1, "'a'");
    task(2, "'b'");
    int calls = 0;
    EXPECT_THROW((void)storage::for_each_open_task(store,
                                                   [&](const storage::OpenTaskView&) {
                                                       ++calls;
                                                       throw std::runtime_error("full");
                                                   }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(as_text(), as_objects());
}

TEST_F(CmdTasksListText, EstimateOutOfRangeIsRefusedAsBefore) {
    task(1, "'x'", "NULL, 4294967296, NULL, NULL, NULL");
    ASSERT_FALSE(storage::list_open_tasks(store));
    const auto text = app::cmd::write_open_tasks_json(store);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), storage::list_open_tasks(store).error().text());
}

}  // namespace
