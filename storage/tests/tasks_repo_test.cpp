#include "storage/tasks_repo.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "storage/segments_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::SegmentKind;
using orvane::core::SegmentOutcome;

namespace {

struct TasksTest : RepoTest {
    int64_t task(const char* title, const char* when = "2024-03-10T10:00:00Z") {
        return ok(insert_task(store, title, std::nullopt, std::nullopt, "mid", std::nullopt, at(when)));
    }
    std::vector<int64_t> open_ids() {
        std::vector<int64_t> out;
        for (const auto& t : ok(list_open_tasks(store))) out.push_back(t.id);
        return out;
    }
    std::vector<int64_t> positions(const std::vector<int64_t>& ids) {
        std::vector<int64_t> out;
        for (int64_t id : ids)
            out.push_back(*ok(store.query_value<int64_t>("SELECT position FROM tasks WHERE id = ?1", id)));
        return out;
    }
    void segment(std::optional<int64_t> task, SegmentKind kind, SegmentOutcome outcome, uint32_t worked) {
        ok(insert_segment(store, kind, task, 1500, at("2024-03-10T10:00:00Z"), at("2024-03-10T10:25:00Z"), outcome, worked));
    }
};

int count_statements(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}

}  // namespace

TEST_F(TasksTest, NewTasksGoToTheTopAndListInOrder) {
    int statements = 0;
    sqlite3_trace_v2(store.handle(), SQLITE_TRACE_STMT, count_statements, &statements);
    EXPECT_TRUE(ok(list_open_tasks(store)).empty());
    EXPECT_EQ(statements, 1);  // no steps query without tasks
    sqlite3_trace_v2(store.handle(), 0, nullptr, nullptr);

    const int64_t a = task("a");
    const int64_t b = task("b");
    EXPECT_EQ(positions({a, b}), (std::vector<int64_t>{-1, -2}));
    // Equal positions: newer created_at first, then the higher id.
    ok(store.execute("UPDATE tasks SET position = 0"));
    const int64_t c = task("c", "2024-03-10T09:00:00Z");
    ok(store.execute("UPDATE tasks SET position = 0 WHERE id = ?1", c));
    const int64_t d = task("d", "2024-03-11T00:00:00Z");
    ok(store.execute("UPDATE tasks SET position = 0 WHERE id = ?1", d));
    EXPECT_EQ(open_ids(), (std::vector<int64_t>{d, b, a, c}));

    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (2, 'L')"));
    const int64_t full = ok(insert_task(store, "full", 2, 3u, "high", "2024-04-01", at("2024-03-12T00:00:00.9Z")));
    const Task t = ok(list_open_tasks(store)).front();
    EXPECT_EQ(t.id, full);
    EXPECT_EQ(t.list_id, 2);
    EXPECT_EQ(t.estimate_pomodoros, 3u);
    EXPECT_EQ(t.priority, "high");
    EXPECT_EQ(t.due_date, "2024-04-01");
    EXPECT_EQ(t.status, "open");
    EXPECT_EQ(t.notes, "");
    EXPECT_EQ(t.created_at, "2024-03-12T00:00:00Z");
    EXPECT_EQ(t.position, -1);
}

TEST_F(TasksTest, FocusCountsAndSumsTakeTheirOutcomes) {
    const int64_t id = task("t");
    segment(id, SegmentKind::focus, SegmentOutcome::completed, 1500);
    segment(id, SegmentKind::focus, SegmentOutcome::manual_completed, 600);
    segment(id, SegmentKind::focus, SegmentOutcome::aborted, 300);
    segment(id, SegmentKind::break_short, SegmentOutcome::completed, 300);
    segment(std::nullopt, SegmentKind::focus, SegmentOutcome::completed, 1500);
    const Task t = ok(list_open_tasks(store)).at(0);
    EXPECT_EQ(t.done_pomodoros, 1u);
    EXPECT_EQ(t.focus_secs, 2100u);

    ok(complete_task(store, id, at("2024-03-10T12:00:00Z")));
    const DoneTask d = ok(list_done_tasks(store, 30)).at(0);
    EXPECT_EQ(d.done_pomodoros, 1u);
    EXPECT_EQ(d.focus_secs, 2100u);
    EXPECT_EQ(d.completed_at, "2024-03-10T12:00:00Z");

    // The segments outlive the task and count for none.
    ok(delete_task(store, id));
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments WHERE task_id IS NULL"), 5);
}

namespace {

// The open list as for_each_open_task hands it over, in the form list_open_tasks gives it.
std::vector<Task> streamed(Store& s) {
    std::vector<Task> out;
    ok(for_each_open_task(s, [&](const OpenTaskView& v) {
        Task t;
        t.id = v.id;
        t.list_id = v.list_id;
        t.title = v.title;
        t.notes = v.notes;
        t.estimate_pomodoros = v.estimate_pomodoros;
        t.status = v.status;
        t.priority = v.priority;
        t.due_date = v.due_date ? std::optional<std::string>(*v.due_date) : std::nullopt;
        t.done_pomodoros = v.done_pomodoros;
        t.focus_secs = v.focus_secs;
        t.position = v.position;
        t.remind_at = v.remind_at ? std::optional<std::string>(*v.remind_at) : std::nullopt;
        t.reminded_at = v.reminded_at ? std::optional<std::string>(*v.reminded_at) : std::nullopt;
        t.created_at = v.created_at;
        for (const auto& st : v.steps) t.steps.push_back(TaskStep{st.id, std::string(st.title), st.done});
        out.push_back(std::move(t));
    }));
    return out;
}

}  // namespace

// A file of a later version is used unchanged, and that version may have dropped, renamed or
// redefined an index the list names: the list still comes, in its order with its sums, from
// statements that name no index. The open-ended rows' index comes from a schema script.
TEST_F(TasksTest, AFileOfALaterVersionWithoutTheListsIndexesStillLists) {
    for (int i = 0; i < 6; ++i) {
        const int64_t id = task(("t" + std::to_string(i)).c_str(), i % 2 ? "2024-03-10T10:00:00Z" : "2024-03-11T10:00:00Z");
        ok(insert_task_step(store, id, "шаг", at("2024-03-10T10:00:00Z")));
        segment(id, SegmentKind::focus, SegmentOutcome::completed, 1500 + i);
        segment(id, SegmentKind::focus, SegmentOutcome::manual_completed, 60);
    }
    // Equal positions, so the ties fall to the creation time and the id; a row without its own
    // figure and an open-ended one.
    ok(store.exec("UPDATE tasks SET position = 7 WHERE id % 3 = 0;"
                  "UPDATE segments SET worked_secs = NULL WHERE id % 4 = 0;"
                  "UPDATE segments SET mode = 'open_ended', group_id = 'g' || id WHERE id % 5 = 0"));
    const auto want = ok(list_open_tasks(store));
    ASSERT_EQ(want.size(), 6u);
    // A file of this version is listed by the passes over its indexes.
    auto passes_ran = [&](Store& s) {
        bool ran = false;
        sqlite3_trace_v2(
            s.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* seen, void*, void* sql) {
                if (std::string_view(static_cast<const char*>(sql)).contains("open_task(")) *static_cast<bool*>(seen) = true;
                return 0;
            },
            &ran);
        EXPECT_EQ(streamed(s), want);
        sqlite3_trace_v2(s.handle(), 0, nullptr, nullptr);
        return ran;
    };
    ASSERT_TRUE(passes_ran(store));
    const char* later[] = {
        "DROP INDEX idx_tasks_open_order",
        "DROP INDEX idx_segments_task_worked;"
        "CREATE INDEX idx_segments_worked_v2 ON segments(task_id, outcome, worked_secs, kind, mode)"
        " WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed', 'manual_completed')"
        " AND mode <> 'open_ended' AND worked_secs IS NOT NULL",
        "DROP INDEX idx_segments_task_unworked",
        "DROP INDEX idx_segments_unplanned_range",
        "DROP INDEX idx_segments_task_focus",
        // Same name, other columns: read in its order, the list would come out of order.
        "DROP INDEX idx_tasks_open_order; CREATE INDEX idx_tasks_open_order ON tasks(status, id)",
    };
    int n = 0;
    for (const char* change : later) {
        const auto file = dir.file("later" + std::to_string(n++) + ".db");
        ok(store.execute("VACUUM INTO ?1", file.string()));
        {
            Store s = ok(open_store(file));
            ok(s.exec(std::string("PRAGMA user_version = 46;") + change));
        }
        Store s = ok(open_store(file));
        EXPECT_EQ(ok(list_open_tasks(s)), want) << change;
        EXPECT_FALSE(passes_ran(s)) << change;
    }
}

TEST_F(TasksTest, BadStoredCountsFailTheList) {
    const int64_t id = task("t");
    for (const char* bad : {"-1", "4294967296"}) {
        ok(store.execute(std::string("UPDATE tasks SET estimate_pomodoros = ") + bad + " WHERE id = ?1", id));
        auto r = list_open_tasks(store);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, StorageError::Kind::Sqlite);
    }
    ok(store.execute("UPDATE tasks SET estimate_pomodoros = 4294967295 WHERE id = ?1", id));
    EXPECT_EQ(ok(list_open_tasks(store)).at(0).estimate_pomodoros, 4294967295u);
}

TEST_F(TasksTest, CompletionReopeningAndTheDoneList) {
    const int64_t a = task("a");
    const int64_t b = task("b");
    const int64_t c = task("c");
    ok(complete_task(store, a, at("2024-03-10T11:00:00Z")));
    ok(complete_task(store, b, at("2024-03-10T12:00:00Z")));
    ok(complete_task(store, c, at("2024-03-10T13:00:00Z")));
    ok(store.execute("UPDATE tasks SET completed_at = NULL WHERE id = ?1", c));
    auto done = ok(list_done_tasks(store, 30));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].id, b);
    EXPECT_EQ(ok(list_done_tasks(store, 1)).size(), 1u);
    EXPECT_TRUE(open_ids().empty());  // the done task without a time is in neither list

    // Reopening keeps the old position.
    const int64_t before = positions({a})[0];
    EXPECT_EQ(ok(reopen_task(store, a)), 1);
    EXPECT_EQ(open_ids(), (std::vector<int64_t>{a}));
    EXPECT_EQ(positions({a})[0], before);
    EXPECT_FALSE(*ok(store.query_value<std::optional<std::string>>("SELECT completed_at FROM tasks WHERE id = ?1", a)));
    // Edits of no task change nothing and succeed.
    EXPECT_EQ(ok(complete_task(store, 999, at("2024-03-10T11:00:00Z"))), 0);
    EXPECT_EQ(ok(set_task_title(store, 999, "x")), 0);
    EXPECT_TRUE(ok(task_exists(store, b)));
    EXPECT_FALSE(ok(task_exists(store, 999)));
}

// The done list's statements read the same whatever tasks it lists, so listing never pushes
// another statement (the watcher's reads every second) out of the statement cache.
TEST_F(TasksTest, TheDoneListKeepsOtherStatementsCached) {
    // A read of its own, as the watcher's are, used once before the lists and once after.
    constexpr std::string_view kWatcherRead = "SELECT value FROM settings WHERE key = ?1 -- watcher";
    ok(store.query_value<std::string>(kWatcherRead, "device_id"));
    auto runs = [&] {
        auto st = ok(store.prepare(kWatcherRead));
        return sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_RUN, 0);
    };
    const int before = runs();
    ASSERT_EQ(before, 1);
    for (int i = 0; i < 2 * static_cast<int>(Store::kStatementCacheSize); ++i) {
        const int64_t id = task("t");
        ok(insert_task_step(store, id, "шаг", at("2024-03-10T10:00:00Z")));
        char when[32];
        std::snprintf(when, sizeof when, "2024-03-10T11:%02d:%02dZ", i / 60, i % 60);
        ok(complete_task(store, id, at(when)));
        const auto done = ok(list_done_tasks(store, 1 + i % 5));
        ASSERT_EQ(done.at(0).id, id);
        EXPECT_EQ(done.back().steps, (std::vector<TaskStep>{{done.back().steps.at(0).id, "шаг", false}}));
    }
    // The same compiled statement, never compiled again.
    EXPECT_EQ(runs(), before);
}

TEST_F(TasksTest, SettersWriteOnlyTheirColumns) {
    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (2, 'L')"));
    const int64_t id = task("t");
    // Every column a setter may touch, as SQL literals.
    const std::vector<std::string> columns = {"title", "notes", "list_id", "due_date", "estimate_pomodoros",
                                              "priority", "status", "created_at", "position", "remind_at"};
    auto row = [&] {
        std::vector<std::string> out;
        for (const auto& c : columns)
            out.push_back(*ok(store.query_value<std::string>("SELECT quote(" + c + ") FROM tasks WHERE id = ?1", id)));
        return out;
    };
    struct Case {
        std::function<Result<int64_t>()> set;
        size_t column;
        const char* literal;
    };
    const std::vector<Case> cases = {
        {[&] { return set_task_title(store, id, "T"); }, 0, "'T'"},
        {[&] { return set_task_notes(store, id, "N"); }, 1, "'N'"},
        {[&] { return set_task_list(store, id, 2); }, 2, "2"},
        {[&] { return set_task_due_date(store, id, "2024-05-01"); }, 3, "'2024-05-01'"},
        {[&] { return set_task_estimate(store, id, 4u); }, 4, "4"},
        {[&] { return set_task_priority(store, id, "low"); }, 5, "'low'"},
        {[&] { return set_task_list(store, id, std::nullopt); }, 2, "NULL"},
        {[&] { return set_task_due_date(store, id, std::nullopt); }, 3, "NULL"},
        {[&] { return set_task_estimate(store, id, std::nullopt); }, 4, "NULL"},
    };
    auto expected = row();
    for (const auto& c : cases) {
        EXPECT_EQ(ok(c.set()), 1);
        expected[c.column] = c.literal;
        EXPECT_EQ(row(), expected) << columns[c.column] << " = " << c.literal;
    }
}

TEST_F(TasksTest, ReorderPlacesTheNamedTasksAndRenumbers) {
    struct Case {
        const char* name;
        std::vector<int> request;  // indexes into A, B, C, D; 9 names no task, 8 a done task
        std::vector<int> order;
    };
    const Case cases[] = {
        {"two named", {3, 1}, {0, 3, 2, 1}},
        {"empty", {}, {0, 1, 2, 3}},
        {"unknown and done only", {9, 8}, {0, 1, 2, 3}},
        {"repeat uses the first", {2, 0, 2}, {2, 1, 0, 3}},
        {"all reversed", {3, 2, 1, 0}, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        ok(store.exec("DELETE FROM tasks"));
        std::vector<int64_t> t;
        for (const char* name : {"D", "C", "B", "A"}) t.insert(t.begin(), task(name));
        const int64_t done = task("done");
        ok(complete_task(store, done, at("2024-03-10T11:00:00Z")));
        // Gapped positions, so the renumbering shows.
        for (int i = 0; i < 4; ++i) ok(store.execute("UPDATE tasks SET position = ?2 WHERE id = ?1", t[i], 10 * i - 5));
        std::vector<int64_t> request;
        for (int i : c.request) request.push_back(i == 9 ? 424242 : i == 8 ? done : t[i]);
        ok(reorder_open_tasks(store, request));
        std::vector<int64_t> expected;
        for (int i : c.order) expected.push_back(t[i]);
        EXPECT_EQ(open_ids(), expected) << c.name;
        EXPECT_EQ(positions(expected), (std::vector<int64_t>{0, 1, 2, 3})) << c.name;
    }
    // A task inserted after a reorder still goes to the top.
    EXPECT_EQ(positions({task("new")}), (std::vector<int64_t>{-1}));
}

TEST_F(TasksTest, ReorderWritesOnlyMovedRows) {
    std::vector<int64_t> t;
    for (int i = 0; i < 4; ++i) t.push_back(task("x"));
    for (int i = 0; i < 4; ++i) ok(store.execute("UPDATE tasks SET position = ?2 WHERE id = ?1", t[i], i));
    ok(store.exec("CREATE TEMP TABLE writes (id INTEGER); CREATE TEMP TRIGGER w AFTER UPDATE OF position ON tasks"
                  " BEGIN INSERT INTO writes VALUES (NEW.id); END"));
    const std::vector<int64_t> request = {t[3], t[1]};
    ok(reorder_open_tasks(store, request));
    auto writes = ok(store.query_rows<int64_t>("SELECT id FROM writes ORDER BY rowid"));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(std::get<0>(writes[0]), t[3]);
    EXPECT_EQ(std::get<0>(writes[1]), t[1]);
}

TEST_F(TasksTest, RemindersOfOpenTasksOnly) {
    const int64_t a = task("a");
    const int64_t b = task("b");
    const int64_t c = task("c");
    ok(set_task_notes(store, a, "notes of a"));
    for (int64_t id : {a, b, c}) ok(set_task_reminder(store, id, at("2024-03-10T12:00:00Z")));
    ok(complete_task(store, c, at("2024-03-10T11:00:00Z")));
    const auto now = at("2024-03-10T12:00:00Z");
    EXPECT_EQ(ok(due_task_reminders(store, now)),
              (std::vector<DueReminder>{{a, "a", "notes of a", "2024-03-10T12:00:00Z"}, {b, "b", "", "2024-03-10T12:00:00Z"}}));
    EXPECT_TRUE(ok(due_task_reminders(store, at("2024-03-10T11:59:59Z"))).empty());
    ok(mark_task_reminded(store, a, now));
    EXPECT_EQ(ok(due_task_reminders(store, now)).size(), 1u);
    ok(set_task_reminder(store, a, at("2024-03-10T12:00:00Z")));
    EXPECT_EQ(ok(due_task_reminders(store, now)).size(), 2u);
    // Reopening makes an undelivered reminder due again.
    ok(reopen_task(store, c));
    EXPECT_EQ(ok(due_task_reminders(store, now)).size(), 3u);
    ok(set_task_reminder(store, a, std::nullopt));
    auto cols = ok(store.query_row<std::optional<std::string>, std::optional<std::string>>(
        "SELECT remind_at, reminded_at FROM tasks WHERE id = ?1", a));
    EXPECT_FALSE(std::get<0>(*cols));
    EXPECT_FALSE(std::get<1>(*cols));
}

TEST_F(TasksTest, StepsAppendAfterTheLastAndGoWithTheirTask) {
    const int64_t t1 = task("one");
    const int64_t t2 = task("two");
    const int64_t s1 = ok(insert_task_step(store, t1, "s1", at("2024-03-10T10:00:00Z")));
    const int64_t s2 = ok(insert_task_step(store, t1, "s2", at("2024-03-10T10:00:00Z")));
    const int64_t s3 = ok(insert_task_step(store, t1, "s3", at("2024-03-10T10:00:00Z")));
    const int64_t other = ok(insert_task_step(store, t2, "o", at("2024-03-10T10:00:00Z")));
    auto step_pos = [&](int64_t id) { return *ok(store.query_value<int64_t>("SELECT position FROM task_steps WHERE id = ?1", id)); };
    EXPECT_EQ(step_pos(s1), 0);
    EXPECT_EQ(step_pos(s3), 2);
    EXPECT_EQ(step_pos(other), 0);
    ok(delete_task_step(store, t1, s2));
    EXPECT_EQ(step_pos(ok(insert_task_step(store, t1, "s4", at("2024-03-10T10:00:00Z")))), 3);

    // A step id of another task changes nothing.
    EXPECT_EQ(ok(toggle_task_step(store, t2, s1)), 0);
    EXPECT_EQ(ok(delete_task_step(store, t2, s1)), 0);
    EXPECT_EQ(ok(set_task_step_title(store, t2, s1, "x")), 0);
    // Toggling twice returns to the start; renaming to the same title writes nothing.
    EXPECT_EQ(ok(toggle_task_step(store, t1, s1)), 1);
    EXPECT_TRUE(ok(list_open_tasks(store)).back().steps.at(0).done);
    ok(toggle_task_step(store, t1, s1));
    EXPECT_EQ(ok(set_task_step_title(store, t1, s1, "s1")), 0);
    EXPECT_EQ(ok(set_task_step_title(store, t1, s1, "S1")), 1);

    auto tasks = ok(list_open_tasks(store));
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].id, t2);
    EXPECT_EQ(tasks[0].steps, (std::vector<TaskStep>{{other, "o", false}}));
    EXPECT_EQ(tasks[1].steps.size(), 3u);
    EXPECT_EQ(tasks[1].steps[0], (TaskStep{s1, "S1", false}));

    ok(delete_task(store, t1));
    EXPECT_EQ(count_rows("SELECT count(*) FROM task_steps"), 1);
    // A missing task fails the foreign key.
    EXPECT_FALSE(insert_task_step(store, 424242, "x", at("2024-03-10T10:00:00Z")));
}

TEST_F(TasksTest, StepReorderExchangesPositions) {
    const int64_t t = task("t");
    const int64_t other_task = task("o");
    const int64_t foreign = ok(insert_task_step(store, other_task, "f", at("2024-03-10T10:00:00Z")));
    std::vector<int64_t> s;
    for (const char* name : {"A", "B", "C", "D"}) s.push_back(ok(insert_task_step(store, t, name, at("2024-03-10T10:00:00Z"))));
    auto step_positions = [&] {
        std::vector<int64_t> out;
        for (int64_t id : s) out.push_back(*ok(store.query_value<int64_t>("SELECT position FROM task_steps WHERE id = ?1", id)));
        return out;
    };
    auto titles = [&] {
        std::string out;
        for (const auto& task_row : ok(list_open_tasks(store)))
            if (task_row.id == t)
                for (const auto& step : task_row.steps) out += step.title;
        return out;
    };
    const std::vector<int64_t> request = {s[3], s[1]};
    ok(reorder_task_steps(store, t, request));
    EXPECT_EQ(step_positions(), (std::vector<int64_t>{0, 3, 2, 1}));
    EXPECT_EQ(titles(), "ADCB");
    // Empty, or only another task's ids: nothing changes.
    ok(reorder_task_steps(store, t, {}));
    const std::vector<int64_t> foreign_only = {foreign};
    ok(reorder_task_steps(store, t, foreign_only));
    EXPECT_EQ(step_positions(), (std::vector<int64_t>{0, 3, 2, 1}));
    // Two steps sharing a position keep their created_at/id order when exchanged.
    ok(store.execute("UPDATE task_steps SET position = 7 WHERE id IN (?1, ?2)", s[0], s[2]));
    const std::vector<int64_t> swap = {s[2], s[0]};
    ok(reorder_task_steps(store, t, swap));
    EXPECT_EQ(step_positions(), (std::vector<int64_t>{7, 3, 7, 1}));
    EXPECT_EQ(titles(), "DBAC");
}
