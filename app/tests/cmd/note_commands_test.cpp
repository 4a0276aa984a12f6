// The note commands over a fresh profile: the note records, refusals that store nothing, the
// event after every change, conversions to and from tasks in one step, parking and the inbox,
// the search and the Markdown export.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tests/support/call_command.hpp"
#include "app/tests/support/file_size_limit.hpp"
#include "app/tests/support/task_commands_fixture.hpp"
#include "core/markup.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandsTest;

struct CmdNoteCommands : CommandsTest {
    int64_t note(std::string title, std::string body, Json extra = Json::object()) {
        extra["title"] = std::move(title);
        extra["body"] = std::move(body);
        return ok("notes_create", extra).get<int64_t>();
    }
    // An async call: its answer comes from the pool.
    platform::Reply async_call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
};

TEST_F(CmdNoteCommands, ANoteDetailCarriesTheNoteKeysThenBodyAndHtml) {
    const int64_t id = note(" Plan ", "- [ ] a\n- [x] b\n");
    EXPECT_EQ(events.count("notes:changed"), 1);
    const Json d = ok("notes_get", {{"id", id}});
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "list_id", "task_id", "task_title", "title", "preview", "excerpt",
                                              "origin", "in_focus", "triaged_at", "pinned", "archived_at", "remind_at",
                                              "reminded_at", "created_at", "updated_at", "checks_done", "checks_total",
                                              "body", "html"}));
    EXPECT_EQ(d["title"], "Plan");
    EXPECT_EQ(d["checks_done"], 1);
    EXPECT_EQ(d["checks_total"], 2);
    EXPECT_NE(d["html"].get<std::string>().find("data-n=\"1\""), std::string::npos);
    const Json list = ok("notes_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size(), 18u);
    EXPECT_EQ(err("notes_get", {{"id", 999}}), "заметка не найдена");
}

TEST_F(CmdNoteCommands, RefusalsStoreNothingAndSendNoEvent) {
    const int64_t id = note("kept", "");
    const int64_t done_task = ok("tasks_create", {{"title", "closed"}}).get<int64_t>();
    ok("tasks_complete", {{"id", done_task}});
    std::string long_title;
    for (int i = 0; i < 201; ++i) long_title += "щ";
    struct Case {
        std::string command;
        Json args;
        std::string russian, english;
    };
    const std::vector<Case> cases = {
        {"notes_create", {{"title", long_title}, {"body", ""}}, "заголовок: не длиннее 200 символов",
         "title: no longer than 200 characters"},
        {"notes_create", {{"title", ""}, {"body", std::string(20001, 'x')}}, "заметка: не длиннее 20000 символов",
         "note: no longer than 20000 characters"},
        {"notes_create", {{"title", " \t"}, {"body", "   "}}, "пустую заметку не записать", "an empty note cannot be saved"},
        {"notes_create", {{"title", "x"}, {"body", ""}, {"listId", 77}}, "список не найден", "list not found"},
        {"notes_create", {{"title", "x"}, {"body", ""}, {"taskId", done_task}}, "задача не найдена или уже закрыта",
         "the task was not found or is already closed"},
        {"notes_set_task", {{"id", id}, {"taskId", 999}}, "задача не найдена или уже закрыта",
         "the task was not found or is already closed"},
        {"notes_set_title", {{"id", id}, {"title", long_title}}, "заголовок: не длиннее 200 символов",
         "title: no longer than 200 characters"},
        {"notes_set_body", {{"id", id}, {"body", std::string(20001, 'x')}}, "заметка: не длиннее 20000 символов",
         "note: no longer than 20000 characters"},
        {"notes_set_list", {{"id", id}, {"listId", 77}}, "список не найден", "list not found"},
        {"notes_set_reminder", {{"id", id}, {"remindAt", "2026-03-03T08:58:30Z"}}, "время напоминания уже прошло",
         "the reminder time has already passed"},
        {"notes_toggle_check", {{"id", id}, {"n", 0}}, "такого пункта в заметке нет", "the note has no such item"},
        {"notes_toggle_check", {{"id", 999}, {"n", 0}}, "заметка не найдена", "note not found"},
        {"notes_to_task", {{"id", 999}}, "заметка не найдена", "note not found"},
        {"notes_from_task", {{"id", 999}}, "задача не найдена", "task not found"},
        {"notes_park", {{"text", " \n \t "}}, "пустую мысль не запарковать", "an empty thought cannot be parked"},
        {"notes_park", {{"text", long_title}}, "заголовок: не длиннее 200 символов",
         "title: no longer than 200 characters"},
        {"notes_keep", {{"id", id}, {"listId", 77}}, "список не найден", "list not found"},
        {"open_url", {{"url", "HTTPS://example.org"}}, "открываются только адреса http и https",
         "only http and https addresses can be opened"},
        {"open_url", {{"url", "mailto:a@b.c"}}, "открываются только адреса http и https",
         "only http and https addresses can be opened"},
    };
    const std::string before = snapshot();
    const int events_before = events.count("notes:changed");
    for (const Case& c : cases) EXPECT_EQ(err(c.command, c.args), c.russian) << c.command;
    english();
    for (const Case& c : cases) EXPECT_EQ(err(c.command, c.args), c.english) << c.command;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(events.count("notes:changed"), events_before);
    EXPECT_TRUE(t.opener.calls().empty());
}

TEST_F(CmdNoteCommands, TitlesCollapseWhiteSpaceAndBodiesStayAsGiven) {
    const int64_t id = note(" a\t\nb  ", "  body  ");
    EXPECT_EQ(text("SELECT title FROM notes"), "a b");
    EXPECT_EQ(text("SELECT body FROM notes"), "  body  ");
    std::string spaced;  // 200 letters with double spaces between: 200 + 99 after collapsing is too long
    for (int i = 0; i < 100; ++i) spaced += "ab  ";
    EXPECT_EQ(err("notes_set_title", {{"id", id}, {"title", spaced}}), "заголовок: не длиннее 200 символов");
    std::string fits;
    for (int i = 0; i < 66; ++i) fits += "ab  ";  // 66 * 3 - 1 = 197 after collapsing
    ok("notes_set_title", {{"id", id}, {"title", fits}});
    ok("notes_set_title", {{"id", id}, {"title", " \t "}});
    EXPECT_EQ(text("SELECT title FROM notes"), "");
    std::string body20000;
    for (int i = 0; i < 20000; ++i) body20000 += "ё";
    EXPECT_EQ(ok("notes_set_body", {{"id", id}, {"body", "**b**"}}), Json(core::markup_to_html("**b**")));
    ok("notes_set_body", {{"id", id}, {"body", body20000}});
    note("", "x");  // an empty title with a one-letter body is a note
    // Setters of an unknown id succeed and still tell the pages.
    const int before = events.count("notes:changed");
    ok("notes_set_pinned", {{"id", 4242}, {"pinned", true}});
    ok("notes_set_title", {{"id", 4242}, {"title", "t"}});
    EXPECT_EQ(events.count("notes:changed"), before + 2);
}

TEST_F(CmdNoteCommands, TickingRewritesOneBoxWithBareLineFeeds) {
    const int64_t id = note("", "- [ ] a\r\n  * [X]\r\n-[ ] no\r\n[ ] no\r\n- [x] b\r\n");
    Json d = ok("notes_toggle_check", {{"id", id}, {"n", 0}});
    EXPECT_EQ(d["body"], "- [x] a\n  * [X]\n-[ ] no\n[ ] no\n- [x] b\n");
    d = ok("notes_toggle_check", {{"id", id}, {"n", 1}});
    EXPECT_EQ(d["body"], "- [x] a\n  * [ ]\n-[ ] no\n[ ] no\n- [x] b\n");
    EXPECT_EQ(d["checks_done"], 2);
    EXPECT_EQ(err("notes_toggle_check", {{"id", id}, {"n", 3}}), "такого пункта в заметке нет");
    EXPECT_EQ(text("SELECT body FROM notes"), "- [x] a\n  * [ ]\n-[ ] no\n[ ] no\n- [x] b\n");
}

TEST_F(CmdNoteCommands, NotesBecomeTasksAndBack) {
    struct Case {
        std::string title, body, task_title, task_notes;
    };
    const std::vector<Case> cases = {
        {"Buy", "  milk  ", "Buy", "milk"},
        {"", "# Plan\n\nstep one", "Plan", "step one"},
        {"Long", std::string(2500, 'z'), "Long", std::string(2000, 'z')},
    };
    for (const Case& c : cases) {
        const int64_t id = note(c.title, c.body, {{"listId", nullptr}});
        const int64_t task = ok("notes_to_task", {{"id", id}}).get<int64_t>();
        EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = " + std::to_string(id)), 0);
        EXPECT_EQ(text("SELECT title FROM tasks WHERE id = " + std::to_string(task)), c.task_title);
        EXPECT_EQ(text("SELECT notes FROM tasks WHERE id = " + std::to_string(task)), c.task_notes);
        EXPECT_EQ(text("SELECT priority || status FROM tasks WHERE id = " + std::to_string(task)), "midopen");
    }
    const int64_t blank = note("", "x");
    exec("UPDATE notes SET body = '\n  \n' WHERE id = " + std::to_string(blank));
    EXPECT_EQ(err("notes_to_task", {{"id", blank}}), "в заметке нет текста для названия задачи");

    const int64_t list = ok("lists_create", {{"name", "Home"}}).get<int64_t>();
    const int64_t task = ok("tasks_create", {{"title", "  Call "}, {"listId", list}, {"priority", "high"}}).get<int64_t>();
    ok("tasks_set_notes", {{"id", task}, {"notes", "number"}});
    ok("tasks_step_add", {{"taskId", task}, {"title", "s"}});
    ok("tasks_complete", {{"id", task}});  // any status converts
    const int64_t back = ok("notes_from_task", {{"id", task}}).get<int64_t>();
    const Json d = ok("notes_get", {{"id", back}});
    EXPECT_EQ(d["title"], "Call");
    EXPECT_EQ(d["body"], "number");
    EXPECT_EQ(d["list_id"], list);
    EXPECT_EQ(d["origin"], "note");
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = " + std::to_string(task)), 0);
    EXPECT_EQ(count("SELECT count(*) FROM task_steps"), 0);
}

TEST_F(CmdNoteCommands, AFailingDeleteLeavesTheOriginalAndNoNewRow) {
    const int64_t id = note("Stay", "here");
    const int64_t task = ok("tasks_create", {{"title", "Stay too"}}).get<int64_t>();
    exec("CREATE TEMP TRIGGER no_note_delete BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END;"
         "CREATE TEMP TRIGGER no_task_delete BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string before = snapshot();
    const int events_before = events.count("notes:changed");
    err("notes_to_task", {{"id", id}});
    err("notes_from_task", {{"id", task}});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(events.count("notes:changed"), events_before);
}

TEST_F(CmdNoteCommands, ParkingNotesTheFocusAndTheInboxCounts) {
    const int64_t task = ok("tasks_create", {{"title", "bound"}}).get<int64_t>();
    const int64_t idle = ok("notes_park", {{"text", " call\n mum "}}).get<int64_t>();
    ok("timer_start", {{"taskId", task}});
    const int64_t focused = ok("notes_park", {{"text", "during focus"}}).get<int64_t>();
    ASSERT_TRUE(async_call("timer_pause").ok);
    const int64_t paused = ok("notes_park", {{"text", "paused"}}).get<int64_t>();
    EXPECT_EQ(text("SELECT group_concat(title || ':' || in_focus || ':' || coalesce(task_id, '-') || ':' || origin, ' | ')"
                   " FROM (SELECT * FROM notes ORDER BY id)"),
              "call mum:0:-:parked | during focus:1:" + std::to_string(task) + ":parked | paused:0:" +
                  std::to_string(task) + ":parked");
    EXPECT_EQ(ok("notes_list").size(), 0u);
    const Json inbox = ok("notes_inbox");
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_EQ(inbox[0]["id"], paused);
    EXPECT_EQ(ok("notes_counts").dump(), R"({"inbox":3,"parked_today":3})");

    ok("notes_keep", {{"id", idle}, {"listId", nullptr}});
    EXPECT_EQ(ok("notes_counts").dump(), R"({"inbox":2,"parked_today":3})");
    EXPECT_EQ(ok("notes_list").size(), 1u);
    t.clock.advance_secs(86400);
    ok("notes_keep", {{"id", focused}, {"listId", nullptr}});
    EXPECT_EQ(ok("notes_counts").dump(), R"({"inbox":1,"parked_today":0})");
    // The parking form may come from the overlay and the mini window too.
    EXPECT_TRUE(t.call("overlay", "notes_park", R"({"text":"from overlay"})").ok);
    EXPECT_TRUE(t.call("mini", "notes_park", R"({"text":"from mini"})").ok);
    EXPECT_FALSE(t.call("overlay", "notes_keep", R"({"id":1})").ok);
}

TEST_F(CmdNoteCommands, SearchFoldsYoAndLeavesOutArchivedNotes) {
    const int64_t hedgehog = note("", "ёжик в тумане");
    const int64_t project = ok("tasks_create", {{"title", "Проект"}}).get<int64_t>();
    const int64_t done = ok("tasks_create", {{"title", "Проект старый"}}).get<int64_t>();
    ok("tasks_complete", {{"id", done}});
    const int64_t thought = ok("notes_park", {{"text", "туманная мысль"}}).get<int64_t>();
    const int64_t archived = note("туман архивный", "");
    exec("UPDATE notes SET archived_at = '2026-01-01T00:00:00Z' WHERE id = " + std::to_string(archived));

    const Json h = ok("notes_search", {{"query", "ежик"}, {"scope", nullptr}});
    ASSERT_EQ(h.size(), 1u);
    std::vector<std::string> keys;
    for (auto it = h[0].begin(); it != h[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "id", "title", "snippet", "list_id", "archived", "inbox"}));
    EXPECT_EQ(h[0]["id"], hedgehog);
    EXPECT_NE(h[0]["snippet"].get<std::string>().find("<b>"), std::string::npos);

    EXPECT_EQ(ok("notes_search", {{"query", "п"}}).size(), 0u);
    const Json tasks = ok("notes_search", {{"query", "пр"}, {"scope", "tasks"}});
    ASSERT_EQ(tasks.size(), 2u);
    for (const auto& hit : tasks) EXPECT_EQ(hit["archived"], hit["id"] == done);
    (void)project;
    const Json both = ok("notes_search", {{"query", "тум"}});
    std::vector<int64_t> ids;
    for (const auto& hit : both) {
        ids.push_back(hit["id"].get<int64_t>());
        EXPECT_EQ(hit["inbox"], hit["id"] == thought);
    }
    EXPECT_EQ(ids.size(), 2u);  // the archived note never comes back
    EXPECT_EQ(ok("notes_search", {{"query", "тум"}, {"scope", {{"notes", nullptr}}}}).size(), 1u);  // no inbox
    EXPECT_FALSE(t.call("main", "notes_search", R"({"query":"тум","scope":"all"})").ok);
    EXPECT_FALSE(t.call("main", "notes_search", R"({"query":"тум","scope":{"notes":null,"tasks":null}})").ok);
    EXPECT_FALSE(t.call("main", "notes_search", R"({"query":"тум","scope":5})").ok);
}

TEST_F(CmdNoteCommands, DeletingRecountsAndAnUnknownIdIsFine) {
    EXPECT_EQ(ok("notes_delete", {{"id", 31337}}), Json(nullptr));
    EXPECT_EQ(events.count("notes:changed"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM day_stats WHERE date = '2026-03-03'"), 1);
}

// A failed recount of today is answered with its text, but what the command did before it
// stands: the note stays deleted, the note turned into a task stays a task, the completed task
// stays done with its experience. No event goes out, and the failed count leaves no row.
TEST_F(CmdNoteCommands, AFailingRecountKeepsWhatTheCommandDid) {
    const int64_t gone = note("Gone", "here");
    const int64_t becomes = note("Now a task", "body");
    const int64_t task = ok("tasks_create", {{"title", "Done now"}, {"dueDate", "2026-03-03"}}).get<int64_t>();
    exec("CREATE TEMP TRIGGER no_count BEFORE INSERT ON day_stats BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
         "CREATE TEMP TRIGGER no_recount BEFORE UPDATE ON day_stats BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    const int events_before = events.count("notes:changed");
    const int64_t days_before = count("SELECT count(*) FROM day_stats");
    EXPECT_NE(err("notes_delete", {{"id", gone}}).find("disk is full"), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = " + std::to_string(gone)), 0);

    EXPECT_NE(err("notes_to_task", {{"id", becomes}}).find("disk is full"), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = " + std::to_string(becomes)), 0);
    EXPECT_EQ(text("SELECT notes FROM tasks WHERE title = 'Now a task' AND status = 'open'"), "body");
    EXPECT_EQ(events.count("notes:changed"), events_before);

    EXPECT_NE(err("tasks_complete", {{"id", task}}).find("disk is full"), std::string::npos);
    EXPECT_EQ(text("SELECT status || ' ' || completed_at FROM tasks WHERE id = " + std::to_string(task)),
              "done 2026-03-03T09:00:00Z");
    EXPECT_EQ(count("SELECT amount FROM xp_events WHERE reason = 'task' AND ref_id = " + std::to_string(task)), 8);
    // The nothing-left-for-today check does not run after a failed recount.
    EXPECT_TRUE(with_state([](AppState& s) { return s.pending_notices.empty(); }));
    EXPECT_EQ(count("SELECT count(*) FROM day_stats"), days_before);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

struct CmdNoteExport : CmdNoteCommands {
    std::string old_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
    void zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~CmdNoteExport() override {
        if (old_tz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_tz.c_str(), 1);
        ::tzset();
    }
};

TEST_F(CmdNoteExport, WritesTheTreeWithCleanNamesAndLocalDates) {
    zone("Europe/Moscow");  // UTC+3 all year
    const int64_t work = ok("lists_create", {{"name", "Work"}}).get<int64_t>();
    const int64_t archive_named = ok("lists_create", {{"name", "архив"}}).get<int64_t>();
    const int64_t home1 = ok("lists_create", {{"name", "Home"}}).get<int64_t>();
    const int64_t home2 = ok("lists_create", {{"name", "Home 2"}, {"color", nullptr}}).get<int64_t>();
    exec("UPDATE task_lists SET name = 'Home' WHERE id = " + std::to_string(home2));  // as another device may
    const int64_t dots = ok("lists_create", {{"name", "..."}}).get<int64_t>();
    const int64_t marks = ok("lists_create", {{"name", "???"}}).get<int64_t>();
    (void)marks;
    exec("INSERT INTO notes (id, device_id, title, body, list_id, origin, created_at, updated_at, edited_at) VALUES"
         " (3000000042, 'd', 'Plan: Q1/Q2?', 'body', " + std::to_string(work) + ", 'note', '2026-03-01T00:00:00Z',"
         " '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z')");
    note("  Report...  ", "", {{"listId", archive_named}});
    note("", "x", {{"listId", home1}});
    // Two ids with one remainder and titles that differ only in case: one file name, twice.
    for (const char* row : {"(1000000007, 'Same', '1')", "(2000000007, 'same', '2')"})
        exec(std::string("INSERT INTO notes (id, device_id, title, body, list_id, origin, created_at, updated_at,"
                         " edited_at) SELECT column1, 'd', column2, column3, ") + std::to_string(home2) +
             ", 'note', '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z' FROM (VALUES " + row + ")");
    note(std::string(70, 'L'), "long", {{"listId", dots}});
    const int64_t old = note("Old", "gone", {{"listId", work}});
    exec("UPDATE notes SET archived_at = '2026-02-01T00:00:00Z' WHERE id = " + std::to_string(old));
    t.clock.set(*core::parse_utc("2026-03-03T06:05:00Z"));  // 09:05 in Moscow
    ok("notes_park", {{"text", "call mum"}});

    t.clock.set(*core::parse_utc("2026-03-03T09:00:00Z"));
    const std::string path = ok("notes_export").get<std::string>();
    EXPECT_EQ(fs::path(path), t.app->data_dir() / "notes-20260303-120000");
    const std::string h2 = std::to_string(home2), d = std::to_string(dots);
    const auto id_of = [&](const std::string& title) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(count("SELECT id FROM notes WHERE title = '" + title + "'") % 1000000000));
        return std::string(buf);
    };
    std::vector<std::string> expected = {
        "Home",
        "Home (" + h2 + ")",
        "Home (" + h2 + ")/0007 same.md",
        "Home (" + h2 + ")/0007 Same (2).md",
        "Home/" + id_of("") + " Без названия.md",
        "Work",
        "Work/0042 Plan- Q1-Q2-.md",
        "---",
        "Архив",
        "Архив/" + id_of("Old") + " Old.md",
        "Парковка.md",
        "Список " + d,
        "Список " + d + "/" + id_of(std::string(70, 'L')) + " " + std::string(60, 'L') + ".md",
        "архив (" + std::to_string(archive_named) + ")",
        "архив (" + std::to_string(archive_named) + ")/" + id_of("Report...") + " Report.md",
    };
    std::sort(expected.begin(), expected.end());
    // "---" is the list named "???": it has no notes, so it has no folder.
    expected.erase(std::find(expected.begin(), expected.end(), "---"));
    EXPECT_EQ(tree(path), expected);
    EXPECT_EQ(read_file(fs::path(path) / "Work/0042 Plan- Q1-Q2-.md"), "# Plan: Q1/Q2?\n\nbody");
    EXPECT_EQ(read_file(fs::path(path) / ("Home/" + id_of("") + " Без названия.md")), "x");
    EXPECT_EQ(read_file(fs::path(path) / ("архив (" + std::to_string(archive_named) + ")/" + id_of("Report...") +
                                          " Report.md")),
              "# Report...\n");
    EXPECT_EQ(read_file(fs::path(path) / "Парковка.md"), "# Парковка\n\n- 03.03 09:05 — call mum\n");
    EXPECT_EQ(t.opener.calls(), (std::vector<std::string>{"folder " + path}));

    // The same second again: a new folder beside it, nothing replaced.
    const std::string again = ok("notes_export").get<std::string>();
    EXPECT_EQ(fs::path(again), t.app->data_dir() / "notes-20260303-120000 (2)");
    EXPECT_EQ(read_file(fs::path(path) / "Work/0042 Plan- Q1-Q2-.md"), "# Plan: Q1/Q2?\n\nbody");
}

// The disk fills up while a note is written: the export fails with the system's text, and no
// file cut short or empty is left under a note's name, nor a folder left empty.
TEST_F(CmdNoteExport, AFullDiskLeavesNoCutOrEmptyNoteFileNorEmptyFolder) {
    note("small", "s");
    note("big", std::string(16000, 'b'));
    std::string answer;
    {
        testing::FileSizeLimit full(4096);
        answer = err("notes_export");
    }
    EXPECT_EQ(answer, "не удалось записать заметку: File too large");
    std::vector<fs::path> left;
    for (const auto& e : fs::recursive_directory_iterator(t.app->data_dir()))
        if (e.path().string().find("/notes-") != std::string::npos) left.push_back(e.path());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(CmdNoteExport, EnglishNamesAnotherZoneAndAnEmptyProfile) {
    zone("America/New_York");  // UTC-5 in March before the change
    english();
    const std::string empty = ok("notes_export").get<std::string>();
    EXPECT_EQ(fs::path(empty).filename(), "notes-20260303-040000");
    EXPECT_TRUE(tree(empty).empty());
    t.clock.advance_secs(1);
    ok("notes_park", {{"text", "idea"}});
    const int64_t id = note("", "x");
    ok("lists_create", {{"name", "Notes list"}});
    t.opener.fail_with("no file manager");  // a folder that does not open is no failure
    const std::string path = ok("notes_export").get<std::string>();
    char number[16];
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(id % 1000000000));
    EXPECT_EQ(tree(path), (std::vector<std::string>{"Notes", std::string("Notes/") + number + " Untitled.md",
                                                    "Parking.md"}));
    EXPECT_EQ(read_file(fs::path(path) / "Parking.md"), "# Parking\n\n- 03.03 04:00 — idea\n");
}

TEST_F(CmdNoteCommands, OpenUrlTrimsAndHandsOnWebAddressesOnly) {
    ok("open_url", {{"url", "  https://example.org/a?b=c  "}});
    EXPECT_EQ(t.opener.calls(), (std::vector<std::string>{"url https://example.org/a?b=c"}));
    EXPECT_EQ(err("open_url", {{"url", "ftp://example.org"}}), "открываются только адреса http и https");
    t.opener.fail_with("нет браузера");
    EXPECT_EQ(err("open_url", {{"url", "http://example.org"}}), "не удалось открыть браузер: нет браузера");
}

}  // namespace
}  // namespace orvane::app
