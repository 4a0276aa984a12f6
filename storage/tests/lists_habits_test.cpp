#include <gtest/gtest.h>

#include "storage/habits_repo.hpp"
#include "storage/lists_repo.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::Date;

namespace {

struct ListsTest : RepoTest {};

struct HabitsTest : RepoTest {
    int64_t habit(const char* name, const char* created = "2024-03-10T10:00:00Z") {
        return ok(insert_habit(store, name, 1, at(created)));
    }
    std::optional<HabitMarkState> mark(int64_t id, const char* date, std::optional<HabitMarkState> state) {
        return ok(set_habit_mark(store, id, date, state, at("2024-03-10T12:00:00Z")));
    }
};

}  // namespace

TEST_F(ListsTest, ListsComeInCreationOrderWithSqlitesClock) {
    const int64_t a = ok(insert_task_list(store, "A", "#111111"));
    const int64_t b = ok(insert_task_list(store, "B", "#222222"));
    // Lists older than the created_at column carry the epoch and come first, by id.
    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (5, 'old2'), (4, 'old1')"));
    EXPECT_EQ(ok(list_task_lists(store)), (std::vector<TaskList>{{4, "old1", "#4f9cf9"},
                                                                 {5, "old2", "#4f9cf9"},
                                                                 {a, "A", "#111111"},
                                                                 {b, "B", "#222222"}}));
    const std::string created = *ok(store.query_value<std::string>("SELECT created_at FROM task_lists WHERE id = ?1", a));
    EXPECT_TRUE(orvane::core::parse_utc(created)) << created;
    EXPECT_GT(created, "2020-01-01T00:00:00Z");

    EXPECT_EQ(ok(rename_task_list(store, a, "A2")), 1);
    EXPECT_EQ(ok(set_task_list_color(store, a, "#333333")), 1);
    EXPECT_EQ(ok(rename_task_list(store, 999, "x")), 0);
    EXPECT_EQ(ok(list_task_lists(store))[2], (TaskList{a, "A2", "#333333"}));
    EXPECT_TRUE(ok(task_list_exists(store, a)));
    EXPECT_FALSE(ok(task_list_exists(store, 999)));
}

TEST_F(ListsTest, DeletingAListKeepsItsTasksAndNotes) {
    const int64_t l = ok(insert_task_list(store, "L", "#111111"));
    ok(store.execute("INSERT INTO tasks (id, title, created_at, list_id) VALUES (1, 't', 'x', ?1)", l));
    ok(store.execute("INSERT INTO notes (id, body, origin, created_at, updated_at, list_id) VALUES (1, 'b', 'note', 'x', 'x', ?1)", l));
    ok(delete_task_list(store, l));
    EXPECT_FALSE(ok(task_list_exists(store, l)));
    EXPECT_EQ(count_rows("SELECT count(*) FROM tasks WHERE id = 1 AND list_id IS NULL"), 1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM notes WHERE id = 1 AND list_id IS NULL"), 1);
    EXPECT_TRUE(delete_task_list(store, l));
    EXPECT_FALSE(store.in_transaction());
}

TEST_F(HabitsTest, HabitsListEditAndDelete) {
    const int64_t b = habit("b", "2024-03-10T10:00:00Z");
    const int64_t a = habit("a", "2024-03-10T10:00:00Z");
    const int64_t early = habit("e", "2024-03-09T10:00:00Z");
    EXPECT_EQ(ok(list_habits(store)), (std::vector<Habit>{{early, "e", 1, "2024-03-09T10:00:00Z"},
                                                          {b, "b", 1, "2024-03-10T10:00:00Z"},
                                                          {a, "a", 1, "2024-03-10T10:00:00Z"}}));
    EXPECT_EQ(ok(update_habit(store, a, "A", 5)), 1);
    EXPECT_EQ(ok(list_habits(store)).back(), (Habit{a, "A", 5, "2024-03-10T10:00:00Z"}));
    mark(a, "2024-03-10", HabitMarkState::Done);
    mark(a, "2024-03-08", HabitMarkState::Fail);
    EXPECT_EQ(ok(habit_mark_dates(store, a)), (std::vector<std::string>{"2024-03-08", "2024-03-10"}));
    EXPECT_EQ(ok(delete_habit(store, a)), 1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM habit_marks"), 0);
    EXPECT_EQ(ok(delete_habit(store, a)), 0);
}

TEST_F(HabitsTest, MarksReturnThePreviousState) {
    const int64_t h = habit("h");
    struct Step {
        std::optional<HabitMarkState> set;
        std::optional<HabitMarkState> previous;
        int64_t rows;
    };
    const Step steps[] = {
        {std::nullopt, std::nullopt, 0},                      // clearing an unmarked day
        {HabitMarkState::Done, std::nullopt, 1},              // first mark
        {HabitMarkState::Fail, HabitMarkState::Done, 1},      // overwritten
        {HabitMarkState::Pass, HabitMarkState::Fail, 1},
        {std::nullopt, HabitMarkState::Pass, 0},              // cleared, row deleted
    };
    for (const auto& s : steps) {
        EXPECT_EQ(mark(h, "2024-03-10", s.set), s.previous);
        EXPECT_EQ(count_rows("SELECT count(*) FROM habit_marks"), s.rows);
    }
    // Another stored text counts as unmarked.
    ok(store.execute("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (?1, '2024-03-11', 'odd', 'x')", h));
    EXPECT_EQ(mark(h, "2024-03-11", HabitMarkState::Done), std::nullopt);
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT marked_at FROM habit_marks WHERE date = '2024-03-11'")),
              "2024-03-10T12:00:00Z");
    // Marking a habit that does not exist fails the foreign key; clearing it does not.
    EXPECT_FALSE(set_habit_mark(store, 424242, "2024-03-10", HabitMarkState::Done, at("2024-03-10T12:00:00Z")));
    EXPECT_TRUE(set_habit_mark(store, 424242, "2024-03-10", std::nullopt, at("2024-03-10T12:00:00Z")));
}

TEST_F(HabitsTest, MarksByDateSkipWhatDoesNotReadAndRangesIncludeBothEnds) {
    const int64_t h = habit("h");
    const int64_t g = habit("g");
    ok(store.execute("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES"
                     " (?1, '2024-03-10', 'done', 'x'), (?1, '2024-03-01', 'pass', 'x'), (?1, '2024-02-30', 'done', 'x'),"
                     " (?1, 'soon', 'done', 'x'), (?1, '2024-03-05', 'DONE', 'x'), (?2, '2024-03-05', 'fail', 'x')",
                     h, g));
    // Newest first up to the given day; the unreadable rows still move the cursor.
    const HabitMarkPage all = ok(habit_marks_newest(store, h, "2024-03-31", std::nullopt, 10));
    using Marks = std::vector<std::pair<Date, HabitMarkState>>;
    EXPECT_EQ(all.marks, (Marks{{Date{2024, 3, 10}, HabitMarkState::Done}, {Date{2024, 3, 1}, HabitMarkState::Pass}}));
    EXPECT_EQ(all.rows, 4u);  // 'soon' is later than the 31st as text
    const HabitMarkPage first = ok(habit_marks_newest(store, h, "2024-03-31", std::nullopt, 2));
    EXPECT_EQ(first.oldest, "2024-03-05");
    const HabitMarkPage next = ok(habit_marks_newest(store, h, "2024-03-31", first.oldest, 2));
    EXPECT_EQ(next.marks, (Marks{{Date{2024, 3, 1}, HabitMarkState::Pass}}));
    EXPECT_EQ(next.oldest, "2024-02-30");
    EXPECT_EQ(ok(earliest_habit_mark(store, h)), (Date{2024, 3, 1}));
    EXPECT_EQ(ok(earliest_habit_mark(store, 424242)), std::nullopt);
    auto between = ok(habit_marks_between(store, "2024-03-05", "2024-03-10"));
    ASSERT_EQ(between.size(), 3u);
    EXPECT_EQ(between.back(), (HabitMark{h, "2024-03-10", "done"}));
    EXPECT_EQ(between[0].date, "2024-03-05");
    EXPECT_TRUE(ok(habit_marks_between(store, "2024-03-10", "2024-03-05")).empty());
}

// The earliest mark is the earliest date, whatever its text form: "2024-1-5" reads as the 5th of
// January, before "2024-02-01", though it sorts after it as text.
TEST_F(HabitsTest, TheEarliestMarkIsChosenByDateNotByText) {
    struct Case {
        std::vector<const char*> dates;
        Date earliest;
    } cases[] = {
        {{"2024-02-01", "2024-1-5"}, Date{2024, 1, 5}},
        {{"2024-01-15", "2024-1-30", "2024-2-3"}, Date{2024, 1, 15}},
        {{"2024-1-5", "2023-12-31", "2024-1-1"}, Date{2023, 12, 31}},
        {{"2024-02-30", "2024-3-1", "2024-03-02"}, Date{2024, 3, 1}},  // a date that does not exist is skipped
        {{"2024-9-9", "2024-10-01", "2024-09-10"}, Date{2024, 9, 9}},
    };
    for (const auto& c : cases) {
        const int64_t h = habit("h");
        for (const char* d : c.dates)
            ok(store.execute("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (?1, ?2, 'done', 'x')", h, d));
        EXPECT_EQ(ok(earliest_habit_mark(store, h)), c.earliest) << c.dates.front();
    }
    // A mark of an unknown state does not count, in either form.
    const int64_t g = habit("g");
    ok(store.execute("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (?1, '2024-1-2', 'DONE', 'x'),"
                     " (?1, '2024-01-01', 'maybe', 'x'), (?1, '2024-01-03', 'pass', 'x')", g));
    EXPECT_EQ(ok(earliest_habit_mark(store, g)), (Date{2024, 1, 3}));
}

TEST_F(HabitsTest, PassingAndDayCounts) {
    const int64_t a = habit("a", "2024-03-09T10:00:00Z");
    const int64_t b = habit("b", "2024-03-09T22:30:00Z");  // the 10th at UTC+3
    const int64_t later = habit("later", "2024-03-12T10:00:00Z");
    mark(a, "2024-03-10", HabitMarkState::Done);
    mark(later, "2024-03-10", HabitMarkState::Done);  // counts for nothing: created after the day
    EXPECT_EQ(ok(habit_day_counts(store, "2024-03-10", "+10800 seconds")), (HabitDayCounts{1, 2}));
    EXPECT_EQ(ok(habit_day_counts(store, "2024-03-09", "+10800 seconds")), (HabitDayCounts{0, 1}));
    EXPECT_EQ(ok(habit_day_counts(store, "2024-03-09", "+0 seconds")), (HabitDayCounts{0, 2}));

    // Every unmarked habit is passed, whatever its creation date; marks stay.
    EXPECT_EQ(ok(pass_unmarked_habits(store, "2024-03-10", at("2024-03-10T20:00:00Z"))), 1u);
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT state FROM habit_marks WHERE habit_id = ?1", b)), "pass");
    EXPECT_EQ(ok(pass_unmarked_habits(store, "2024-03-10", at("2024-03-10T20:00:00Z"))), 0u);
    // A pass counts as existing, not done.
    EXPECT_EQ(ok(habit_day_counts(store, "2024-03-10", "+10800 seconds")), (HabitDayCounts{1, 2}));
}
