// The task, step and list commands over a fresh profile: answers in their key order, every
// refusal with its text (Russian and English) leaving the rows as they were, completion's award,
// recount and "day_done" notice.
#include <gtest/gtest.h>

#include "app/tests/support/task_commands_fixture.hpp"
#include "core/text.hpp"

namespace orvane::app {
namespace {

using testing::CommandsTest;

struct CmdTaskCommands : CommandsTest {
    int64_t task(std::string title, Json extra = Json::object()) {
        extra["title"] = std::move(title);
        return ok("tasks_create", extra).get<int64_t>();
    }
    std::vector<Notice> notices() {
        return with_state([](AppState& s) { return s.pending_notices; });
    }
};

TEST_F(CmdTaskCommands, ATaskIsAnsweredWithItsKeysInOrder) {
    const int64_t id = task("  Write report  ", {{"estimate", 3}, {"priority", "high"}, {"dueDate", " 2026-3-5 "}});
    ok("tasks_step_add", {{"taskId", id}, {"title", " one "}});
    const Json list = ok("tasks_list");
    ASSERT_EQ(list.size(), 1u);
    std::vector<std::string> keys;
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "list_id", "title", "notes", "estimate_pomodoros", "status",
                                              "priority", "due_date", "done_pomodoros", "focus_secs", "position",
                                              "remind_at", "reminded_at", "created_at", "steps"}));
    EXPECT_EQ(list[0]["title"], "Write report");
    EXPECT_EQ(list[0]["due_date"], "2026-03-05");
    EXPECT_EQ(list[0]["created_at"], "2026-03-03T09:00:00Z");
    EXPECT_EQ(list[0]["position"], -1);
    EXPECT_EQ(list[0]["steps"].dump(), R"([{"id":)" + std::to_string(list[0]["steps"][0]["id"].get<int64_t>()) +
                                           R"(,"title":"one","done":false}])");
    ok("tasks_complete", {{"id", id}});
    const Json done = ok("tasks_list_done");
    keys.clear();
    for (auto it = done[0].begin(); it != done[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "list_id", "title", "notes", "estimate_pomodoros", "completed_at",
                                              "created_at", "priority", "due_date", "done_pomodoros", "focus_secs",
                                              "steps"}));
}

TEST_F(CmdTaskCommands, RefusalsAnswerTheirTextAndStoreNothing) {
    const int64_t id = task("kept");
    struct Case {
        std::string command;
        Json args;
        std::string russian, english;
    };
    const std::vector<Case> cases = {
        {"tasks_create", {{"title", " \t "}}, "название задачи не может быть пустым", "the task title cannot be empty"},
        {"tasks_rename", {{"id", id}, {"title", ""}}, "название задачи не может быть пустым",
         "the task title cannot be empty"},
        {"tasks_create", {{"title", "x"}, {"estimate", 0}}, "оценка задачи: допустимо от 1 до 40 отрезков",
         "task estimate: allowed from 1 to 40 blocks"},
        {"tasks_set_estimate", {{"id", id}, {"estimate", 41}}, "оценка задачи: допустимо от 1 до 40 отрезков",
         "task estimate: allowed from 1 to 40 blocks"},
        {"tasks_create", {{"title", "x"}, {"priority", "High"}}, "приоритет задачи: допустимо high, mid, low, а не «High»",
         "task priority: allowed high, mid, low, not “High”"},
        {"tasks_set_priority", {{"id", id}, {"priority", " low"}},
         "приоритет задачи: допустимо high, mid, low, а не « low»", "task priority: allowed high, mid, low, not “ low”"},
        {"tasks_create", {{"title", "x"}, {"dueDate", " 2026-13-01 "}},
         "срок задачи: ожидается дата вида ГГГГ-ММ-ДД, а не «2026-13-01»",
         "task due date: expected a date like YYYY-MM-DD, not “2026-13-01”"},
        {"tasks_create", {{"title", "x"}, {"listId", 999}}, "список не найден", "list not found"},
        {"tasks_set_list", {{"id", id}, {"listId", 999}}, "список не найден", "list not found"},
        {"tasks_set_notes", {{"id", id}, {"notes", std::string(2001, 'a')}}, "заметка: не длиннее 2000 символов",
         "note: no longer than 2000 characters"},
        {"tasks_set_reminder", {{"id", id}, {"remindAt", "tomorrow"}},
         "время напоминания: ожидается дата и время RFC 3339, а не «tomorrow»",
         "reminder time: expected an RFC 3339 date and time, not “tomorrow”"},
        {"tasks_set_reminder", {{"id", id}, {"remindAt", "2026-03-03T08:58:00Z"}}, "время напоминания уже прошло",
         "the reminder time has already passed"},
        {"tasks_step_add", {{"taskId", id}, {"title", "  "}}, "шаг не может быть пустым", "a step cannot be empty"},
        {"tasks_step_add", {{"taskId", 999}, {"title", ""}}, "шаг не может быть пустым", "a step cannot be empty"},
        {"tasks_step_add", {{"taskId", 999}, {"title", "a"}}, "задача не найдена", "task not found"},
        {"tasks_step_rename", {{"taskId", id}, {"stepId", 1}, {"title", std::string(201, 'b')}},
         "шаг: не длиннее 200 символов", "step: no longer than 200 characters"},
    };
    const std::string before = snapshot();
    for (const Case& c : cases) EXPECT_EQ(err(c.command, c.args), c.russian) << c.command << " " << c.args.dump();
    english();
    for (const Case& c : cases) EXPECT_EQ(err(c.command, c.args), c.english) << c.command << " " << c.args.dump();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CmdTaskCommands, PrioritySetterNeedsTextAndCreationDefaultsToMid) {
    const int64_t id = task("x", {{"priority", nullptr}, {"estimate", nullptr}, {"dueDate", "  "}});
    EXPECT_EQ(text("SELECT priority FROM tasks"), "mid");
    EXPECT_EQ(text("SELECT due_date FROM tasks"), "<null>");
    EXPECT_NE(err("tasks_set_priority", {{"id", id}, {"priority", nullptr}}).find("priority"), std::string::npos);
    ok("tasks_set_priority", {{"id", id}, {"priority", "low"}});
    EXPECT_EQ(text("SELECT priority FROM tasks"), "low");
    // A setter of a missing task changes nothing and answers null.
    EXPECT_EQ(ok("tasks_set_priority", {{"id", 12345}, {"priority", "high"}}), Json(nullptr));
}

TEST_F(CmdTaskCommands, NewTasksGoFirstAndReorderRenumbers) {
    const int64_t a = task("a"), b = task("b"), c = task("c");
    EXPECT_EQ(text("SELECT group_concat(position) FROM (SELECT position FROM tasks ORDER BY id)"), "-1,-2,-3");
    ok("tasks_reorder", {{"ids", {a, 999, a, c}}});
    std::vector<int64_t> order;
    for (const auto& t : ok("tasks_list")) order.push_back(t["id"].get<int64_t>());
    // b holds its place; a and c take the places c and a held.
    EXPECT_EQ(order, (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(text("SELECT group_concat(position) FROM (SELECT position FROM tasks ORDER BY position)"), "0,1,2");
}

TEST_F(CmdTaskCommands, NotesLimitCountsCharactersAfterTrimmingTheEnd) {
    const int64_t id = task("x");
    std::string cyrillic;
    for (int i = 0; i < 2000; ++i) cyrillic += "ж";
    ok("tasks_set_notes", {{"id", id}, {"notes", "  " + cyrillic.substr(4) + " \n\t"}});
    EXPECT_EQ(text("SELECT notes FROM tasks"), "  " + cyrillic.substr(4));
    ok("tasks_set_notes", {{"id", id}, {"notes", cyrillic + "\n\n"}});
    EXPECT_EQ(err("tasks_set_notes", {{"id", id}, {"notes", cyrillic + "ж"}}), "заметка: не длиннее 2000 символов");
}

TEST_F(CmdTaskCommands, RemindersAreStoredInUtcAndClearTheDelivery) {
    const int64_t id = task("x");
    exec("UPDATE tasks SET reminded_at = '2026-03-01T00:00:00Z'");
    ok("tasks_set_reminder", {{"id", id}, {"remindAt", "2026-03-03T08:59:30Z"}});  // 30 s past: fine
    EXPECT_EQ(text("SELECT reminded_at FROM tasks"), "<null>");
    ok("tasks_set_reminder", {{"id", id}, {"remindAt", " 2026-03-03T15:30:00.75+03:00 "}});
    EXPECT_EQ(text("SELECT remind_at FROM tasks"), "2026-03-03T12:30:00Z");
    ok("tasks_set_reminder", {{"id", id}, {"remindAt", " "}});
    EXPECT_EQ(text("SELECT remind_at FROM tasks"), "<null>");
}

TEST_F(CmdTaskCommands, CompletingAwardsEightOnceAndRecountsToday) {
    const int64_t id = task("x");
    ok("tasks_complete", {{"id", id}});
    ok("tasks_uncomplete", {{"id", id}});
    EXPECT_EQ(text("SELECT status FROM tasks"), "open");
    ok("tasks_complete", {{"id", id}});
    EXPECT_EQ(count("SELECT count(*) FROM xp_events WHERE reason = 'task'"), 1);
    EXPECT_EQ(count("SELECT sum(amount) FROM xp_events WHERE reason = 'task'"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM day_stats WHERE date = '2026-03-03'"), 1);
    // A missing id earns nothing but still answers null.
    EXPECT_EQ(ok("tasks_complete", {{"id", 4242}}), Json(nullptr));
    EXPECT_EQ(count("SELECT count(*) FROM xp_events"), 1);
    EXPECT_TRUE(notices().empty());  // no due date: never "day_done"
}

// A failed award is answered with its text; the task is done all the same.
TEST_F(CmdTaskCommands, AFailedAwardLeavesTheTaskDone) {
    const int64_t id = task("x");
    exec("CREATE TEMP TRIGGER no_xp BEFORE INSERT ON xp_events BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    EXPECT_NE(err("tasks_complete", {{"id", id}}).find("disk is full"), std::string::npos);
    EXPECT_EQ(text("SELECT status FROM tasks"), "done");
    EXPECT_EQ(count("SELECT count(*) FROM xp_events"), 0);
}

TEST_F(CmdTaskCommands, DayDoneOnlyForTheLastTaskDueByToday) {
    const int64_t tomorrow = task("t", {{"dueDate", "2026-03-04"}});
    ok("tasks_complete", {{"id", tomorrow}});
    EXPECT_TRUE(notices().empty());

    const int64_t yesterday = task("y", {{"dueDate", "2026-03-02"}});
    const int64_t today = task("d", {{"dueDate", "2026-03-03"}});
    ok("tasks_complete", {{"id", today}});
    EXPECT_TRUE(notices().empty());  // the overdue one is still open

    ok("tasks_complete", {{"id", yesterday}});
    auto queued = notices();
    ASSERT_EQ(queued.size(), 1u);
    const Notice& n = queued[0];
    EXPECT_EQ(n.kind, "day_done");
    EXPECT_EQ(n.title, "На сегодня всё");
    EXPECT_EQ(n.body, "Можно взять из списка или закончить");
    EXPECT_EQ(n.tone, "good");
    EXPECT_EQ(n.link, "2026-03-03");
    EXPECT_TRUE(n.record_once);
    EXPECT_TRUE(n.to_bell && n.toast && !n.urgent && !n.bell_only);
    ASSERT_EQ(n.actions.size(), 1u);
    EXPECT_EQ(n.actions[0].label, "К задачам");
    EXPECT_EQ(n.actions[0].view, "tasks");
    EXPECT_FALSE(n.actions[0].command.has_value());
    EXPECT_FALSE(n.actions[0].primary);
    // A done task completed again is not open: its due date does not count.
    ok("tasks_complete", {{"id", yesterday}});
    EXPECT_EQ(notices().size(), 1u);

    english();
    const int64_t last = task("l", {{"dueDate", "2026-03-01"}});
    ok("tasks_complete", {{"id", last}});
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_EQ(notices()[1].title, "That's all for today");
    EXPECT_EQ(notices()[1].actions[0].label, "To tasks");
}

TEST_F(CmdTaskCommands, DoneListHoldsThirtyNewestFirst) {
    for (int i = 0; i < 32; ++i) {
        const int64_t id = task("t" + std::to_string(i));
        t.clock.advance_secs(1);
        ok("tasks_complete", {{"id", id}});
    }
    const Json done = ok("tasks_list_done");
    ASSERT_EQ(done.size(), 30u);
    EXPECT_EQ(done[0]["title"], "t31");
}

TEST_F(CmdTaskCommands, StepsAppendToggleRenameAndReorder) {
    const int64_t id = task("x"), other = task("y");
    const int64_t a = ok("tasks_step_add", {{"taskId", id}, {"title", "a"}}).get<int64_t>();
    const int64_t b = ok("tasks_step_add", {{"taskId", id}, {"title", "b"}}).get<int64_t>();
    const int64_t c = ok("tasks_step_add", {{"taskId", id}, {"title", "c"}}).get<int64_t>();
    const int64_t foreign = ok("tasks_step_add", {{"taskId", other}, {"title", "f"}}).get<int64_t>();
    EXPECT_EQ(text("SELECT group_concat(position) FROM task_steps WHERE task_id = " + std::to_string(id)), "0,1,2");
    ok("tasks_step_delete", {{"taskId", id}, {"stepId", c}});
    const int64_t d = ok("tasks_step_add", {{"taskId", id}, {"title", "d"}}).get<int64_t>();
    EXPECT_EQ(count("SELECT position FROM task_steps WHERE id = " + std::to_string(d)), 2);
    ok("tasks_step_toggle", {{"taskId", id}, {"stepId", a}});
    ok("tasks_step_toggle", {{"taskId", other}, {"stepId", a}});  // not that task's step: nothing
    EXPECT_EQ(count("SELECT done FROM task_steps WHERE id = " + std::to_string(a)), 1);
    std::string title200;
    for (int i = 0; i < 200; ++i) title200 += "ё";
    ok("tasks_step_rename", {{"taskId", id}, {"stepId", b}, {"title", " " + title200 + " "}});
    EXPECT_EQ(text("SELECT title FROM task_steps WHERE id = " + std::to_string(b)), title200);
    ok("tasks_step_reorder", {{"taskId", id}, {"ids", {d, foreign, b, a, d}}});
    EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM task_steps WHERE task_id = " + std::to_string(id) +
                   " ORDER BY position)"),
              std::to_string(d) + "," + std::to_string(b) + "," + std::to_string(a));
    EXPECT_EQ(count("SELECT position FROM task_steps WHERE id = " + std::to_string(foreign)), 0);
}

TEST_F(CmdTaskCommands, ListNamesColoursAndDeletion) {
    const int64_t work = ok("lists_create", {{"name", "  Work  "}, {"color", "#B8552E"}}).get<int64_t>();
    EXPECT_EQ(ok("lists_list").dump(), R"([{"id":)" + std::to_string(work) + R"(,"name":"Work","color":"#b8552e"}])");
    ok("lists_create", {{"name", "Other"}, {"color", "#7f8f3a"}});
    const int64_t auto_colour = ok("lists_create", {{"name", "Third"}}).get<int64_t>();
    EXPECT_EQ(text("SELECT color FROM task_lists WHERE id = " + std::to_string(auto_colour)), "#b8862e");

    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "Я";
    ok("lists_create", {{"name", forty}});
    const std::string before = snapshot();
    EXPECT_EQ(err("lists_create", {{"name", forty + "я"}}), "название списка: не длиннее 40 символов");
    EXPECT_EQ(err("lists_create", {{"name", " WORK "}}), "список «WORK» уже есть");
    EXPECT_EQ(err("lists_create", {{"name", " \t"}}), "название списка не может быть пустым");
    for (const char* screen : {" Мой День ", "PARKING", "задачи", "Notes"})
        EXPECT_EQ(err("lists_create", {{"name", screen}}),
                  "«" + std::string(core::trim_white_space(screen)) + "» — имя, занятое самим экраном");
    EXPECT_EQ(err("lists_create", {{"name", "x"}, {"color", "#b8552e "}}), "цвет списка: только из палитры");
    EXPECT_EQ(err("lists_create", {{"name", "x"}, {"color", "red"}}), "цвет списка: только из палитры");
    EXPECT_EQ(err("lists_set_color", {{"id", 999}, {"color", "nonsense"}}), "список не найден");
    EXPECT_EQ(err("lists_delete", {{"id", 999}}), "список не найден");
    EXPECT_EQ(err("lists_rename", {{"id", 999}, {"name", "x"}}), "список не найден");
    EXPECT_EQ(err("lists_rename", {{"id", work}, {"name", "other"}}), "список «other» уже есть");
    english();
    EXPECT_EQ(err("lists_create", {{"name", "Tasks"}}), "“Tasks” is a name taken by a screen");
    EXPECT_EQ(err("lists_create", {{"name", "work"}}), "the list “work” already exists");
    EXPECT_EQ(snapshot(), before);

    ok("lists_rename", {{"id", work}, {"name", "WORK"}});  // its own name in other letters
    EXPECT_EQ(text("SELECT name FROM task_lists WHERE id = " + std::to_string(work)), "WORK");
    for (int i = 0; i < 5; ++i) ok("lists_create", {{"name", "L" + std::to_string(i)}});
    EXPECT_EQ(text("SELECT color FROM task_lists ORDER BY id DESC LIMIT 1"), "#b8552e");  // all eight used

    const int64_t task_in = task("in list", {{"listId", work}});
    ok("notes_create", {{"title", "n"}, {"body", ""}, {"listId", work}});
    ok("lists_delete", {{"id", work}});
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = " + std::to_string(task_in) + " AND list_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE list_id IS NULL"), 1);
}

}  // namespace
}  // namespace orvane::app
