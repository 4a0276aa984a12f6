// The open list's answer through the whole command road, held byte for byte to the text it had
// before the list was made faster: focus rows with and without their own figure (stamps of
// several forms, open-ended groups, rows the sums leave out), steps out of insertion order,
// reminders, Cyrillic text, text that must be escaped and text that is not UTF-8.
#include <gtest/gtest.h>

#include "app/tests/support/task_commands_fixture.hpp"

namespace orvane::app {
namespace {

struct CmdTasksListAnswer : testing::CommandsTest {
    std::string answer() {
        auto r = t.call("main", "tasks_list", "{}");
        EXPECT_TRUE(r.ok) << r.body;
        return r.body;
    }
    void segment(int64_t task, const char* kind, const char* outcome, const char* worked, const char* start,
                 const char* end, const char* mode = "scheduled", const char* group = "NULL") {
        exec(std::string("INSERT INTO segments (kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs,"
                         " mode, group_id) VALUES ('") +
             kind + "', " + std::to_string(task) + ", 1500, '" + start + "', '" + end + "', '" + outcome + "', " +
             worked + ", '" + mode + "', " + group + ")");
    }
};

TEST_F(CmdTasksListAnswer, KeepsItsBytes) {
    exec("INSERT INTO task_lists (id, name, color) VALUES (3, 'Дом', '#b8552e')");
    exec("INSERT INTO tasks (id, title, notes, status, position, created_at, list_id, estimate_pomodoros, priority,"
         " due_date, remind_at, reminded_at) VALUES"
         " (11, 'Купить хлеб', 'в «Пятёрочке»\nи молоко', 'open', 2, '2026-03-01T08:00:00Z', 3, 4, 'high',"
         "  '2026-03-05', '2026-03-04T07:30:00Z', NULL),"
         " (12, 'кавычки \" и \\ черта', 'таб\tи ' || char(1) || char(31) || ' конец', 'open', 1,"
         "  '2026-03-01T09:00:00Z', NULL, NULL, 'mid', NULL, '2026-03-02T10:00:00Z', '2026-03-02T10:00:05Z'),"
         " (13, 'ёж 🙂 中文 é', '', 'open', 1, '2026-03-01T09:00:00Z', NULL, 40, 'low', NULL, NULL, NULL),"
         " (14, CAST(x'd09fd180d0b8ff' AS TEXT), '</script>', 'open', 0, '2026-02-27T12:00:00Z', NULL, NULL, 'mid',"
         "  NULL, NULL, NULL),"
         " (15, 'сделано', 'не в списке', 'done', 0, '2026-02-01T12:00:00Z', NULL, NULL, 'mid', NULL, NULL, NULL)");
    exec("UPDATE tasks SET completed_at = '2026-02-02T12:00:00Z' WHERE id = 15");
    // Task 11: its own figures, stamps alone, a manual row, and rows the sums leave out.
    segment(11, "focus", "completed", "1500", "2026-03-01T08:00:00Z", "2026-03-01T08:25:00Z");
    segment(11, "focus", "completed", "NULL", "2026-03-01T09:00:00Z", "2026-03-01T09:20:30Z");
    segment(11, "focus", "manual_completed", "NULL", "2026-03-01T10:00:00Z", "2026-03-01T10:45:00Z");
    segment(11, "focus", "manual_completed", "600", "2026-03-01T11:00:00Z", "2026-03-01T11:25:00Z");
    segment(11, "focus", "abandoned", "700", "2026-03-01T12:00:00Z", "2026-03-01T12:25:00Z");
    segment(11, "focus", "manual_removed", "NULL", "2026-03-01T13:00:00Z", "2026-03-01T13:25:00Z");
    segment(11, "break_short", "completed", "NULL", "2026-03-01T08:25:00Z", "2026-03-01T08:30:00Z");
    // Task 12: stamps SQLite reads in other forms, and one it does not read at all.
    segment(12, "focus", "completed", "NULL", "2026-03-01 10:00:00", "2026-03-01 10:10:00");
    segment(12, "focus", "completed", "NULL", "2026-03-01T10:00:00.900Z", "2026-03-01T10:00:10.100Z");
    segment(12, "focus", "manual_completed", "NULL", "2026-03-01T12:00:00+02:00", "2026-03-01T10:30:00Z");
    segment(12, "focus", "completed", "NULL", "not a time", "2026-03-01T10:00:00Z");
    // Task 13: an open-ended group overlapping an earlier one of another group.
    segment(13, "focus", "completed", "NULL", "2026-03-02T10:00:00Z", "2026-03-02T11:00:00Z", "open_ended", "'g1'");
    segment(13, "focus", "completed", "NULL", "2026-03-02T10:30:00Z", "2026-03-02T11:10:00Z", "open_ended", "'g2'");
    segment(13, "focus", "manual_completed", "1200", "2026-03-02T12:00:00Z", "2026-03-02T12:30:00Z", "open_ended",
            "'g3'");
    // The done task's rows count for nothing here.
    segment(15, "focus", "completed", "1500", "2026-02-01T08:00:00Z", "2026-02-01T08:25:00Z");
    exec("INSERT INTO task_steps (id, task_id, title, position, created_at, done) VALUES"
         " (51, 11, 'второй', 1, '2026-03-01T08:00:00Z', 0),"
         " (52, 11, 'первый \"шаг\"', 0, '2026-03-01T08:00:00Z', 1),"
         " (53, 11, 'тоже первый', 0, '2026-03-01T07:00:00Z', 0),"
         " (54, 14, 'шаг\\n', 0, '2026-03-01T08:00:00Z', 1),"
         " (55, 15, 'шаг сделанной', 0, '2026-03-01T08:00:00Z', 0),"
         " (56, 11, 'равный, позже по номеру', 0, '2026-03-01T07:00:00Z', 0),"
         " (50, 11, 'равный, раньше по номеру', 0, '2026-03-01T07:00:00Z', 1)");
    const std::string expected =
        R"([{"id":14,"list_id":null,"title":"При�","notes":"</script>","estimate_pomodoros":null,"status":"open",)"
        R"("priority":"mid","due_date":null,"done_pomodoros":0,"focus_secs":0,"position":0,"remind_at":null,)"
        R"("reminded_at":null,"created_at":"2026-02-27T12:00:00Z","steps":[{"id":54,"title":"шаг\\n","done":true}]},)"
        R"({"id":13,"list_id":null,"title":"ёж 🙂 中文 é","notes":"","estimate_pomodoros":40,"status":"open",)"
        R"("priority":"low","due_date":null,"done_pomodoros":2,"focus_secs":5400,"position":1,"remind_at":null,)"
        R"("reminded_at":null,"created_at":"2026-03-01T09:00:00Z","steps":[]},)"
        R"({"id":12,"list_id":null,"title":"кавычки \" и \\ черта","notes":"таб\tи \u0001\u001f конец",)"
        R"("estimate_pomodoros":null,"status":"open","priority":"mid","due_date":null,"done_pomodoros":3,)"
        R"("focus_secs":2410,"position":1,"remind_at":"2026-03-02T10:00:00Z","reminded_at":"2026-03-02T10:00:05Z",)"
        R"("created_at":"2026-03-01T09:00:00Z","steps":[]},)"
        R"({"id":11,"list_id":3,"title":"Купить хлеб","notes":"в «Пятёрочке»\nи молоко","estimate_pomodoros":4,)"
        R"("status":"open","priority":"high","due_date":"2026-03-05","done_pomodoros":2,"focus_secs":6030,)"
        R"("position":2,"remind_at":"2026-03-04T07:30:00Z","reminded_at":null,"created_at":"2026-03-01T08:00:00Z",)"
        R"("steps":[{"id":50,"title":"равный, раньше по номеру","done":true},)"
        R"({"id":53,"title":"тоже первый","done":false},{"id":56,"title":"равный, позже по номеру","done":false},)"
        R"({"id":52,"title":"первый \"шаг\"","done":true},)"
        R"({"id":51,"title":"второй","done":false}]}])";
    EXPECT_EQ(answer(), expected);
}

}  // namespace
}  // namespace orvane::app
