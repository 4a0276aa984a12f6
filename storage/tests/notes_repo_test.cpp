#include "storage/notes_repo.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/text.hpp"

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;

namespace {

struct NotesTest : RepoTest {
    int64_t note(const char* title, const char* body, const char* when = "2024-03-10T10:00:00Z",
                 const char* origin = "note") {
        return ok(insert_note(store, title, body, std::nullopt, origin, false, std::nullopt, at(when)));
    }
    std::vector<int64_t> ids(const std::vector<Note>& notes) {
        std::vector<int64_t> out;
        for (const auto& n : notes) out.push_back(n.id);
        return out;
    }
    Note get(int64_t id) {
        auto n = ok(get_note(store, id));
        if (!n) throw std::runtime_error("no note");
        return *n;
    }
    // updated_at and edited_at as stored.
    std::pair<std::string, std::string> stamps(int64_t id) {
        auto row = ok(store.query_row<std::string, std::string>("SELECT updated_at, edited_at FROM notes WHERE id = ?1", id));
        return {std::get<0>(*row), std::get<1>(*row)};
    }
};

}  // namespace

TEST_F(NotesTest, ListsPreviewExcerptAndCheckCounts) {
    const int64_t id = note("", "# Plan\n- [x] a\n- [ ] b");
    ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (3, 'Task', 'x')"));
    ok(set_note_task(store, id, 3, at("2024-03-10T11:00:00Z")));
    const Note n = get(id);
    EXPECT_EQ(n.title, "");
    EXPECT_EQ(n.preview, "Plan");
    EXPECT_EQ(n.excerpt, "Plan\n☑ a\n☐ b");
    EXPECT_EQ(n.checks_done, 1u);
    EXPECT_EQ(n.checks_total, 2u);
    EXPECT_EQ(n.body, "# Plan\n- [x] a\n- [ ] b");
    EXPECT_EQ(n.origin, "note");
    EXPECT_EQ(n.created_at, "2024-03-10T10:00:00Z");
    EXPECT_EQ(n.updated_at, "2024-03-10T11:00:00Z");
    EXPECT_EQ(n.task_id, 3);
    EXPECT_EQ(n.task_title, "Task");

    // The task's deletion clears the link through the foreign key.
    ok(store.execute("DELETE FROM tasks WHERE id = 3"));
    EXPECT_FALSE(get(id).task_id);
    EXPECT_FALSE(get(id).task_title);

    const Note long_note = get(note("", std::string(400, 'x').c_str()));
    EXPECT_EQ(orvane::core::scalar_count(long_note.excerpt), 180u);
    EXPECT_TRUE(long_note.excerpt.ends_with("…"));
    EXPECT_FALSE(ok(get_note(store, 12345)));
}

TEST_F(NotesTest, ListOrderIsPinnedThenEditTimeThenId) {
    const int64_t a = note("a", "", "2024-03-10T10:00:00Z");
    const int64_t b = note("b", "", "2024-03-10T10:00:00Z");
    const int64_t c = note("c", "", "2024-03-10T09:00:00Z");
    const int64_t d = note("d", "", "2024-03-10T08:00:00Z");
    ok(set_note_pinned(store, d, true, at("2024-03-10T08:00:00Z")));
    // A note never edited here shows (and sorts by) its row stamp.
    ok(store.execute("UPDATE notes SET edited_at = '', updated_at = '2024-03-10T12:00:00Z' WHERE id = ?1", c));
    EXPECT_EQ(get(c).updated_at, "2024-03-10T12:00:00Z");
    EXPECT_EQ(ids(ok(list_notes(store))), (std::vector<int64_t>{d, c, b, a}));
}

TEST_F(NotesTest, ParkedNotesStayInTheInboxUntilTriaged) {
    const int64_t old = note("", "old", "2024-03-09T10:00:00Z", "parked");
    const int64_t p1 = note("", "p1", "2024-03-10T10:00:00Z", "parked");
    const int64_t p2 = note("", "p2", "2024-03-10T10:00:00Z", "parked");
    const int64_t plain = note("", "n", "2024-03-10T10:00:00Z");
    EXPECT_EQ(ids(ok(list_inbox_notes(store))), (std::vector<int64_t>{p2, p1, old}));
    EXPECT_EQ(ids(ok(list_notes(store))), (std::vector<int64_t>{plain}));
    const auto day_from = at("2024-03-10T00:00:00Z"), day_to = at("2024-03-11T00:00:00Z");
    EXPECT_EQ(ok(inbox_note_counts(store, day_from, day_to)), (InboxCounts{3, 2}));

    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (4, 'L')"));
    ok(triage_note(store, p1, 4, at("2024-03-10T12:00:00Z")));
    EXPECT_EQ(ids(ok(list_inbox_notes(store))), (std::vector<int64_t>{p2, old}));
    const Note t = get(p1);
    EXPECT_EQ(t.triaged_at, "2024-03-10T12:00:00Z");
    EXPECT_EQ(t.updated_at, "2024-03-10T12:00:00Z");
    EXPECT_EQ(t.list_id, 4);
    EXPECT_EQ(ids(ok(list_notes(store))), (std::vector<int64_t>{p1, plain}));
    // Still parked today, no longer in the inbox.
    EXPECT_EQ(ok(inbox_note_counts(store, day_from, day_to)), (InboxCounts{2, 2}));
}

TEST_F(NotesTest, SettersStampTheEditTimeAndLeaveTheRowStampToTriggers) {
    const int64_t id = note("t", "b", "2020-01-01T00:00:00Z");
    EXPECT_EQ(stamps(id), std::make_pair(std::string("2020-01-01T00:00:00Z"), std::string("2020-01-01T00:00:00Z")));
    ok(store.execute("INSERT INTO task_lists (id, name) VALUES (4, 'L')"));
    ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (3, 'Task', 'x')"));
    struct Case {
        const char* name;
        std::function<Status(orvane::core::UtcTime)> set;
        const char* column;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"title", [&](auto now) { return set_note_title(store, id, "T2", now); }, "title", "T2"},
        {"body", [&](auto now) { return set_note_body(store, id, "B2", now); }, "body", "B2"},
        {"list", [&](auto now) { return set_note_list(store, id, 4, now); }, "list_id", "4"},
        {"task", [&](auto now) { return set_note_task(store, id, 3, now); }, "task_id", "3"},
        {"pinned", [&](auto now) { return set_note_pinned(store, id, true, now); }, "pinned", "1"},
        {"reminder", [&](auto now) { return set_note_reminder(store, id, at("2031-01-01T00:00:00Z"), now); }, "remind_at",
         "2031-01-01T00:00:00Z"},
    };
    int minute = 0;
    for (const auto& c : cases) {
        const std::string now = "2030-01-01T00:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z";
        ++minute;
        ok(c.set(at(now)));
        auto [updated, edited] = stamps(id);
        EXPECT_EQ(edited, now) << c.name;
        // The trigger moves the row stamp to the wall clock, never to the caller's instant.
        EXPECT_NE(updated, now) << c.name;
        EXPECT_GT(updated, "2020-01-01T00:00:00Z") << c.name;
        EXPECT_EQ(*ok(store.query_value<std::string>("SELECT CAST(" + std::string(c.column) + " AS TEXT) FROM notes WHERE id = ?1", id)),
                  c.value)
            << c.name;
    }
    // Clearing a list or task writes NULL.
    ok(set_note_list(store, id, std::nullopt, at("2030-02-01T00:00:00Z")));
    EXPECT_FALSE(get(id).list_id);
    // Delivery marks only the reminder.
    const auto before = stamps(id).second;
    ok(mark_note_reminded(store, id, at("2031-01-01T00:00:05Z")));
    EXPECT_EQ(stamps(id).second, before);
    EXPECT_EQ(get(id).reminded_at, "2031-01-01T00:00:05Z");
    // An id of no note is no error.
    EXPECT_TRUE(set_note_title(store, 999, "x", at("2030-01-01T00:00:00Z")));
    EXPECT_TRUE(delete_note(store, 999));
}

TEST_F(NotesTest, RemindersFireOnceUntilRearmed) {
    const int64_t a = note("A", "first\nsecond");
    const int64_t b = note("", "## Head");
    const int64_t archived = note("X", "x");
    const int64_t later = note("L", "l");
    for (int64_t id : {a, b, archived}) ok(set_note_reminder(store, id, at("2024-03-10T12:00:00Z"), at("2024-03-10T10:00:00Z")));
    ok(set_note_reminder(store, later, at("2024-03-10T12:00:01Z"), at("2024-03-10T10:00:00Z")));
    ok(store.execute("UPDATE notes SET archived_at = 'x' WHERE id = ?1", archived));

    const auto now = at("2024-03-10T12:00:00Z");
    EXPECT_EQ(ok(due_note_reminders(store, now)),
              (std::vector<DueReminder>{{a, "A", "first", "2024-03-10T12:00:00Z"}, {b, "", "Head", "2024-03-10T12:00:00Z"}}));
    ok(mark_note_reminded(store, a, now));
    EXPECT_EQ(ok(due_note_reminders(store, now)).size(), 1u);
    // Re-arming clears the delivery mark.
    ok(set_note_reminder(store, a, at("2024-03-10T11:00:00Z"), now));
    EXPECT_FALSE(get(a).reminded_at);
    EXPECT_EQ(ok(due_note_reminders(store, now)).front().id, a);
    // Disarming leaves both columns NULL.
    ok(mark_note_reminded(store, a, now));
    ok(set_note_reminder(store, a, std::nullopt, now));
    EXPECT_FALSE(get(a).remind_at);
    EXPECT_FALSE(get(a).reminded_at);
}

TEST_F(NotesTest, DeletionTakesTheIndexRowToo) {
    const int64_t id = note("Plan", "milk");
    EXPECT_EQ(count_rows("SELECT count(*) FROM search WHERE kind = 'note'"), 1);
    ok(delete_note(store, id));
    EXPECT_FALSE(ok(get_note(store, id)));
    EXPECT_EQ(count_rows("SELECT count(*) FROM search WHERE kind = 'note'"), 0);
}
