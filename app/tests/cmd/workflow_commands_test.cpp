// The habit, draft, saved-view, task-context and session-journal commands through the whole
// command road, with direct reads of the database for what a refusal must leave untouched.
#include <gtest/gtest.h>

#include "app/account/auth.hpp"
#include "app/cmd/timer_profiles.hpp"
#include "app/days/bet.hpp"
#include "app/tests/support/task_commands_fixture.hpp"

namespace orvane::app {
namespace {

using testing::CommandsTest;

std::string repeat(std::string_view unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// ---- habits ----

struct CmdHabitCommands : CommandsTest {
    int64_t create(const std::string& name, int color = 0) {
        Json list = ok("habits_create", {{"name", name}, {"color", color}});
        return list.empty() ? 0 : list.back()["id"].get<int64_t>();
    }
    Json mark(int64_t id, const std::string& date, Json state) {
        return ok("habits_mark", {{"id", id}, {"date", date}, {"stateValue", state}});
    }
    int64_t habit_xp() { return count("SELECT coalesce(sum(amount), 0) FROM xp_events WHERE reason LIKE 'habit:%'"); }
    std::string habit_rows() {
        return text("SELECT group_concat(name || '/' || color, ',') FROM habits") + "|" +
               text("SELECT group_concat(date || '=' || state, ',') FROM habit_marks");
    }
};

TEST_F(CmdHabitCommands, NamesAndColoursAreCheckedBeforeAnythingIsStored) {
    const std::string eighty = repeat("я", 80);
    struct Case {
        std::string name;
        int64_t color;
        std::string refusal;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"  " + eighty + "\t", 0, ""},
        {eighty + "я", 0, "привычка: название не длиннее 80 символов"},
        {" \u3000 ", 0, "привычка: нужно название"},
        {"ok", 5, ""},
        {"ok", 6, "привычка: такого цвета в палитре нет"},
        {"ok", -1, "привычка: такого цвета в палитре нет"},
    };
    for (const Case& c : cases) {
        const std::string before = habit_rows();
        auto r = t.call("main", "habits_create", Json{{"name", c.name}, {"color", c.color}}.dump());
        if (c.refusal.empty()) {
            EXPECT_TRUE(r.ok) << r.body;
        } else {
            EXPECT_EQ(r.body, c.refusal);
            EXPECT_EQ(habit_rows(), before);
        }
    }
    EXPECT_EQ(text("SELECT name FROM habits ORDER BY id LIMIT 1"), eighty);
    // The decoder refuses a colour given as text; the body never runs.
    EXPECT_NE(err("habits_create", {{"name", "x"}, {"color", "1"}}).find("invalid args `color`"), std::string::npos);
    english();
    EXPECT_EQ(err("habits_update", {{"id", 1}, {"name", eighty + "я"}, {"color", 0}}),
              "habit: the name is no longer than 80 characters");
    EXPECT_EQ(err("habits_mark", {{"id", 1}, {"date", "2026-02-30"}, {"stateValue", "done"}}), "invalid date");
}

TEST_F(CmdHabitCommands, TheListAnswersEveryKeyInOrder) {
    const int64_t id = create("Прогулка", 2);
    const Json list = ok("habits_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dump(), Json::parse(R"({"id":)" + std::to_string(id) +
                                          R"(,"name":"Прогулка","color":2,"streak":0,"today":null,"since":"2026-03-03","marked":false})")
                                  .dump());
    // A mark before the creation day moves `since`; yesterday done, today unmarked: a streak of 1.
    mark(id, "2026-02-01", "fail");
    const Json after = mark(id, "2026-03-02", "done");
    EXPECT_EQ(after[0]["since"], "2026-02-01");
    EXPECT_EQ(after[0]["marked"], true);
    EXPECT_EQ(after[0]["streak"], 1);
    EXPECT_EQ(after[0]["today"], nullptr);
    // A pass bridges without counting; a fail today ends the run.
    mark(id, "2026-03-01", "done");
    mark(id, "2026-03-02", "pass");
    EXPECT_EQ(mark(id, "2026-03-03", "done")[0]["streak"], 2);
    const Json failed = mark(id, "2026-03-03", "fail");
    EXPECT_EQ(failed[0]["streak"], 0);
    EXPECT_EQ(failed[0]["today"], "fail");
    // Ranges by text, both ends included; a reversed range is empty.
    const Json marks = ok("habits_marks", {{"from", "2026-03-01"}, {"to", "2026-03-02"}});
    EXPECT_EQ(marks.dump(), Json::parse(R"([{"habit_id":)" + std::to_string(id) + R"(,"date":"2026-03-01","state":"done"},)" +
                                        R"({"habit_id":)" + std::to_string(id) + R"(,"date":"2026-03-02","state":"pass"}])")
                                .dump());
    EXPECT_TRUE(ok("habits_marks", {{"from", "2026-03-03"}, {"to", "2026-03-01"}}).empty());
}

TEST_F(CmdHabitCommands, StreaksLongerThanOneReadOfMarks) {
    const int64_t id = create("Долгая");
    // Done on each of the 200 days up to yesterday (2026-03-02), a mark set past today too.
    auto fill = [&](const char* state_of_day) {
        exec("DELETE FROM habit_marks");
        exec("WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 200) "
             "INSERT INTO habit_marks (habit_id, date, state, marked_at) SELECT " + std::to_string(id) +
             ", date('2026-03-03', '-' || n || ' days'), " + state_of_day + ", 'x' FROM d");
        exec("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (" + std::to_string(id) +
             ", '2026-03-09', 'fail', 'x')");
    };
    struct Case {
        const char* state_of_day;
        int streak;
    };
    for (const Case& c : {Case{"'done'", 200}, Case{"CASE n WHEN 130 THEN 'fail' ELSE 'done' END", 129},
                          Case{"CASE WHEN n % 2 = 0 THEN 'pass' ELSE 'done' END", 100},
                          Case{"CASE n WHEN 70 THEN 'odd' ELSE 'done' END", 69}}) {
        fill(c.state_of_day);
        const Json list = ok("habits_list");
        EXPECT_EQ(list[0]["streak"], c.streak) << c.state_of_day;
        EXPECT_EQ(list[0]["since"], "2025-08-15");
        EXPECT_EQ(list[0]["today"], nullptr);
    }
}

TEST_F(CmdHabitCommands, MarksAreCheckedStateFirstThenDateThenFuture) {
    const int64_t id = create("a");
    for (const char* bad : {"none", "Done", ""})
        EXPECT_EQ(err("habits_mark", {{"id", id}, {"date", "not a date"}, {"stateValue", bad}}),
                  "привычка: неизвестная отметка");
    EXPECT_EQ(err("habits_mark", {{"id", id}, {"date", "2026-02-30"}, {"stateValue", "done"}}), "неверная дата");
    EXPECT_EQ(err("habits_mark", {{"id", id}, {"date", "2026-03-04"}, {"stateValue", "done"}}),
              "привычка: будущий день отметить нельзя");
    EXPECT_EQ(count("SELECT count(*) FROM habit_marks"), 0);
    // A one-digit month is read and stored zero-padded; a year ago is fine.
    mark(id, "2026-3-1", "done");
    mark(id, "2025-03-03", "done");
    EXPECT_EQ(text("SELECT group_concat(date, ',') FROM (SELECT date FROM habit_marks ORDER BY date)"),
              "2025-03-03,2026-03-01");
    // A missing stateValue clears like null; an unknown habit fails on its foreign key.
    ok("habits_mark", {{"id", id}, {"date", "2026-03-01"}});
    EXPECT_EQ(count("SELECT count(*) FROM habit_marks"), 1);
    EXPECT_NE(err("habits_mark", {{"id", 999}, {"date", "2026-03-01"}, {"stateValue", "done"}}).find("ошибка базы данных: "),
              std::string::npos);
    ok("habits_mark", {{"id", 999}, {"date", "2026-03-01"}, {"stateValue", nullptr}});
}

TEST_F(CmdHabitCommands, ExperienceFollowsTodaysDoneOnly) {
    const int64_t id = create("a");
    mark(id, "2026-03-02", "done");
    EXPECT_EQ(habit_xp(), 0);
    mark(id, "2026-03-03", "done");
    mark(id, "2026-03-03", "done");
    EXPECT_EQ(habit_xp(), 5);
    mark(id, "2026-03-03", "fail");
    EXPECT_EQ(habit_xp(), 0);
    mark(id, "2026-03-03", "pass");
    EXPECT_EQ(habit_xp(), 0);
    mark(id, "2026-03-03", "done");
    EXPECT_EQ(habit_xp(), 5);
    EXPECT_EQ(count("SELECT count(*) FROM xp_events WHERE reason LIKE 'habit:%'"), 3);
    // A mark recounts its own day, which then has its statistics row.
    mark(id, "2026-02-10", "done");
    EXPECT_EQ(count("SELECT count(*) FROM day_stats WHERE date = '2026-02-10'"), 1);
}

TEST_F(CmdHabitCommands, CreatingAndDeletingRecountTheirDays) {
    const auto counted = [&](const char* day) {
        return count(std::string("SELECT count(*) FROM day_stats WHERE date = '") + day + "'");
    };
    create("a");
    EXPECT_EQ(counted("2026-03-03"), 1);
    const int64_t b = create("b", 1);
    mark(b, "2026-03-01", "done");
    mark(b, "2026-02-20", "done");
    // Updating recounts nothing and keeps the creation time.
    const std::string created = text("SELECT created_at FROM habits WHERE id = " + std::to_string(b));
    exec("DELETE FROM day_stats");
    ok("habits_update", {{"id", b}, {"name", " b2 "}, {"color", 3}});
    EXPECT_EQ(count("SELECT count(*) FROM day_stats"), 0);
    EXPECT_EQ(text("SELECT name || color || created_at FROM habits WHERE id = " + std::to_string(b)), "b23" + created);
    // Deleting recounts each marked day and today.
    const Json left = ok("habits_delete", {{"id", b}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["name"], "a");
    EXPECT_EQ(count("SELECT count(*) FROM habit_marks"), 0);
    for (const char* day : {"2026-02-20", "2026-03-01", "2026-03-03"}) EXPECT_EQ(counted(day), 1) << day;
    // Unknown ids change nothing and answer the list.
    EXPECT_EQ(ok("habits_delete", {{"id", 999}}).size(), 1u);
    EXPECT_EQ(ok("habits_update", {{"id", 999}, {"name", "x"}, {"color", 0}}).size(), 1u);
}

TEST_F(CmdHabitCommands, DeletingCountsDaysInDateOrderEachWithItsUnlocking) {
    const int64_t b = create("b");
    mark(b, "2026-02-20", "done");
    mark(b, "2026-03-01", "done");
    // A synced mark may carry a date without leading zeros: it still sorts as the 9th.
    exec("INSERT INTO habit_marks (habit_id, date, state, marked_at) VALUES (" + std::to_string(b) +
         ", '2026-2-9', 'done', '2026-02-09T10:00:00Z')");
    // A completed task whose achievement the first counted day unlocks.
    const int64_t task = ok("tasks_create", {{"title", "t"}}).get<int64_t>();
    ok("tasks_complete", {{"id", task}});
    exec("DELETE FROM achievements");
    exec("DELETE FROM day_stats");
    exec("CREATE TRIGGER fail_day BEFORE INSERT ON day_stats WHEN NEW.date = '2026-03-01' "
         "BEGIN SELECT RAISE(ABORT, 'injected day'); END");
    EXPECT_NE(err("habits_delete", {{"id", b}}).find("injected day"), std::string::npos);
    // The days before the failing one were counted, each unlocking what it reached.
    EXPECT_EQ(text("SELECT group_concat(date, ',') FROM (SELECT date FROM day_stats ORDER BY date)"),
              "2026-02-09,2026-02-20");
    EXPECT_GT(count("SELECT count(*) FROM achievements"), 0);
}

TEST_F(CmdHabitCommands, TheRiskFactsReadTheHabitList) {
    const int64_t a = create("A"), b = create("B"), c = create("C");
    for (int64_t id : {a, b}) mark(id, "2026-03-02", "done");
    mark(c, "2026-03-03", "done");
    auto facts = with_state([&](AppState& s) { return bet::day_risk_facts(*s.store, core::Date{2026, 3, 3}); });
    EXPECT_EQ(facts.unmarked_habits, 2u);
    EXPECT_EQ(facts.top_habit, "B");
    EXPECT_EQ(facts.top_habit_streak, 1u);
}

// ---- the account pair ----

struct CmdAccountPairCommands : CommandsTest {
    Json context() { return ok("draft_context"); }
    void bump_generation() {
        Auth* auth = app_auth(*t.app);
        ASSERT_NE(auth, nullptr);
        auto lock = auth->lock();
        ++auth->session().generation;
    }
    Json draft(Json args) {
        Json pair = context();
        args["generation"] = pair["generation"];
        args["scope"] = pair["scope"];
        return args;
    }
};

TEST_F(CmdAccountPairCommands, DraftsKeepJsonUnderTheirKeys) {
    const Json pair = context();
    EXPECT_EQ(pair.begin().key(), "generation");
    EXPECT_EQ(pair["generation"], 0);
    EXPECT_EQ(pair["scope"], with_state([](AppState& s) { return cmd::database_scope(*s.store); }));
    EXPECT_EQ(ok("draft_action", draft({{"key", "task:new"}, {"action", "get"}})), nullptr);
    const Json value = Json::parse(R"({"title":"Написать","due":"","n":[1,{"a":null}]})");
    EXPECT_EQ(ok("draft_action", draft({{"key", "task:new"}, {"action", "set"}, {"value", value}})), nullptr);
    EXPECT_EQ(text("SELECT value FROM local_drafts WHERE key = 'task:new'"), R"({"title":"Написать","due":"","n":[1,{"a":null}]})");
    EXPECT_EQ(ok("draft_action", draft({{"key", "task:new"}, {"action", "get"}})), value);
    ok("draft_action", draft({{"key", "task:new"}, {"action", "clear"}}));
    ok("draft_action", draft({{"key", "task:new"}, {"action", "clear"}}));
    EXPECT_EQ(ok("draft_action", draft({{"key", "task:new"}, {"action", "get"}})), nullptr);
    Json absent = draft({{"key", "k"}, {"action", "set"}});
    EXPECT_EQ(err("draft_action", absent), "missing draft");
    absent["value"] = nullptr;
    EXPECT_EQ(err("draft_action", absent), "missing draft");
    EXPECT_EQ(err("draft_action", draft({{"key", "k"}, {"action", "Get"}})), "unknown draft action");
    // A stored text that is not JSON answers the reader's text.
    exec("INSERT INTO local_drafts VALUES ('bad', '{oops', 'x')");
    EXPECT_FALSE(err("draft_action", draft({{"key", "bad"}, {"action", "get"}})).empty());
    // The pair is required by the decoder.
    EXPECT_NE(err("draft_action", {{"key", "k"}, {"action", "get"}, {"scope", "x"}}).find("missing required key generation"),
              std::string::npos);
}

TEST_F(CmdAccountPairCommands, DraftLimitsCountBytes) {
    const std::string cyrillic = repeat("я", 100);  // 200 bytes
    ok("draft_action", draft({{"key", cyrillic}, {"action", "set"}, {"value", 1}}));
    for (const std::string& bad : {cyrillic + "x", std::string()})
        EXPECT_EQ(err("draft_action", draft({{"key", bad}, {"action", "get"}})), "invalid draft key");
    // A JSON string of n characters writes n + 2 bytes.
    const std::string fits(200000 - 2, 'a');
    ok("draft_action", draft({{"key", "big"}, {"action", "set"}, {"value", fits}}));
    EXPECT_EQ(err("draft_action", draft({{"key", "big"}, {"action", "set"}, {"value", fits + "a"}})), "draft too large");
    EXPECT_EQ(count("SELECT length(value) FROM local_drafts WHERE key = 'big'"), 200000);
}

TEST_F(CmdAccountPairCommands, AStalePairIsRefusedBeforeTheKey) {
    const Json old = context();
    bump_generation();
    Json stale = {{"generation", old["generation"]}, {"scope", old["scope"]}, {"key", ""}, {"action", "set"}, {"value", 1}};
    EXPECT_EQ(err("draft_action", stale), "Аккаунт сменился. Откройте форму заново.");
    Json other = draft({{"key", "k"}, {"action", "set"}, {"value", 1}});
    other["scope"] = "1";
    EXPECT_EQ(err("draft_action", other), "Аккаунт сменился. Откройте форму заново.");
    EXPECT_EQ(count("SELECT count(*) FROM local_drafts"), 0);
    EXPECT_EQ(context()["generation"], old["generation"].get<uint64_t>() + 1);
    english();
    EXPECT_EQ(err("draft_action", stale), "The account changed. Open the form again.");
}

// ---- saved views ----

struct CmdSavedViewCommands : CmdAccountPairCommands {
    Json act(std::string action, Json value = nullptr, Json expected = nullptr) {
        Json args = draft({{"action", action}});
        args["value"] = std::move(value);
        args["expected"] = std::move(expected);
        return args;
    }
    static Json view(std::string id = "v1", Json filters = Json::object()) {
        return {{"id", id}, {"name", " Срочные "}, {"filters", filters}};
    }
};

TEST_F(CmdSavedViewCommands, RevisionsGuardEverySaveAndDelete) {
    Json list = ok("saved_views_action", {{"action", "list"}});
    EXPECT_EQ(list.dump(), Json({{"items", Json::array()}, {"generation", 0}, {"scope", context()["scope"]}}).dump());
    const Json first = ok("saved_views_action", act("save", view()));
    EXPECT_EQ(events.count("tasks:touched"), 1);
    const std::string rev = first["revision"];
    EXPECT_EQ(rev.size(), 30u);
    EXPECT_EQ(rev.back(), 'Z');
    EXPECT_EQ(first.dump(), R"({"id":"v1","name":"Срочные","filters":{"all_lists":true,"list_id":null,"status":"open",)"
                            R"("date":"any","estimate":"any","priority":null},"position":0,"revision":")" + rev +
                                R"(","deleted":false})");
    EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'workspace_view_v1'"), first.dump());
    const std::string stale = "не удалось прочитать сохранённые данные: Подборка изменилась. Откройте её заново.";
    EXPECT_EQ(err("saved_views_action", act("save", view())), stale);
    t.clock.set(*core::parse_utc("2026-03-03T09:00:01.5Z"));
    const Json second = ok("saved_views_action", act("save", view(), rev));
    EXPECT_NE(second["revision"], rev);
    EXPECT_EQ(err("saved_views_action", act("save", view(), rev)), stale);
    list = ok("saved_views_action", {{"action", "list"}});
    EXPECT_EQ(list["items"].size(), 1u);
    t.clock.set(*core::parse_utc("2026-03-03T09:00:02Z"));
    const Json gone = ok("saved_views_action", act("delete", view(), second["revision"]));
    EXPECT_EQ(gone["deleted"], true);
    EXPECT_TRUE(ok("saved_views_action", {{"action", "list"}})["items"].empty());
    // A deleted id is never written again, whatever revision is sent.
    for (Json expected : {Json(nullptr), gone["revision"]})
        EXPECT_EQ(err("saved_views_action", act("save", view(), expected)), stale);
    EXPECT_EQ(events.count("tasks:touched"), 3);
}

TEST_F(CmdSavedViewCommands, ViewsAreCheckedAndRefusalsWriteNothing) {
    const std::string invalid = "не удалось прочитать сохранённые данные: invalid saved task view";
    Json far = view("far");
    far["position"] = 1000;
    ok("saved_views_action", act("save", far));
    Json filters = {{"all_lists", false}, {"list_id", 4242}};
    EXPECT_EQ(err("saved_views_action", act("save", view("gone-list", filters))),
              "не удалось прочитать сохранённые данные: Список удалён. Выберите другой.");
    Json no_list = {{"all_lists", false}, {"list_id", nullptr}, {"status", "done"}, {"date", "week"},
                    {"estimate", "set"}, {"priority", "high"}};
    ok("saved_views_action", act("save", view("no-list", no_list)));
    std::vector<Json> bad;
    Json v = view("p");
    v["position"] = 1001;
    bad.push_back(v);
    bad.push_back(view("a_b"));
    bad.push_back(view(std::string(65, 'a')));
    v = view("n");
    v["name"] = "a\nb";
    bad.push_back(v);
    v["name"] = " " + repeat("я", 80) + " ";
    bad.push_back(v);
    bad.push_back(view("pr", {{"priority", "urgent"}}));
    bad.push_back(view("neg", {{"all_lists", false}, {"list_id", 0}}));
    const int64_t before = count("SELECT count(*) FROM settings WHERE key LIKE 'workspace_view_%'");
    for (const Json& b : bad) EXPECT_EQ(err("saved_views_action", act("save", b)), invalid) << b.dump();
    // Unknown members, wrong types and unknown words stop at decoding.
    Json extra = view("x");
    extra["colour"] = 1;
    EXPECT_NE(err("saved_views_action", act("save", extra)).find("unknown field `colour` of record SavedView"), std::string::npos);
    EXPECT_NE(err("saved_views_action", act("save", view("x", {{"status", "closed"}}))).find("unknown variant"), std::string::npos);
    EXPECT_NE(err("saved_views_action", act("save", view("x", {{"shared", true}}))).find("unknown field `shared`"), std::string::npos);
    EXPECT_NE(err("saved_views_action", act("save", Json{{"name", "x"}, {"filters", Json::object()}})).find("missing field `id`"),
              std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM settings WHERE key LIKE 'workspace_view_%'"), before);
    EXPECT_EQ(events.count("tasks:touched"), 2);
    // Saved in position, then name order.
    const Json items = ok("saved_views_action", {{"action", "list"}})["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "no-list");
    EXPECT_EQ(items[0]["filters"].dump(), R"({"all_lists":false,"list_id":null,"status":"done","date":"week","estimate":"set","priority":"high"})");
    // A view of a deleted list can still be deleted.
    exec("INSERT INTO task_lists (id, name, color, created_at) VALUES (7, 'L', '#b8552e', 'x')");
    Json listed = {{"all_lists", false}, {"list_id", 7}};
    const Json on_list = ok("saved_views_action", act("save", view("on-list", listed)));
    exec("DELETE FROM task_lists WHERE id = 7");
    EXPECT_EQ(ok("saved_views_action", act("delete", view("on-list", listed), on_list["revision"]))["deleted"], true);
}

TEST_F(CmdSavedViewCommands, OnlyListGoesWithoutTheAccountPair) {
    for (const char* action : {"save", "delete", "nope"}) {
        EXPECT_EQ(err("saved_views_action", {{"action", action}, {"value", view()}}),
                  "Аккаунт сменился. Откройте форму заново.");
        Json other = act(action, view());
        other["scope"] = "1";
        EXPECT_EQ(err("saved_views_action", other), "Аккаунт сменился. Откройте форму заново.");
    }
    EXPECT_EQ(err("saved_views_action", act("nope")), "unknown saved view action");
    EXPECT_EQ(err("saved_views_action", act("save")), "missing saved view");
    const Json old = context();
    bump_generation();
    Json stale = {{"action", "save"}, {"value", view()}, {"generation", old["generation"]}, {"scope", old["scope"]}};
    EXPECT_EQ(err("saved_views_action", stale), "Аккаунт сменился. Откройте форму заново.");
    EXPECT_EQ(ok("saved_views_action", {{"action", "list"}})["generation"], 1);
    EXPECT_EQ(events.count("tasks:touched"), 0);
}

// ---- task context and the session journal ----

struct CmdJournalCommands : CommandsTest {
    CmdJournalCommands() {
        exec("INSERT INTO tasks (id, title, created_at) VALUES (1, 'A', 'x'), (2, 'B', 'x');"
             "INSERT INTO segments (id, device_id, kind, task_id, planned_secs, started_at, ended_at, outcome)"
             " VALUES (10, 'dev-x', 'focus', 1, 1500, '2026-03-03T08:00:00Z', '2026-03-03T08:25:00Z', 'completed'),"
             "        (11, 'dev-x', 'break_short', NULL, 300, '2026-03-03T08:25:00Z', '2026-03-03T08:30:00Z', 'completed')");
    }
    Json save(int64_t id, Json task, std::string body) {
        return ok("session_journal_save", {{"id", id}, {"taskId", task}, {"body", body}});
    }
    std::string refuse(int64_t id, Json task, std::string body) {
        return err("session_journal_save", {{"id", id}, {"taskId", task}, {"body", body}});
    }
    std::string rows() {
        return text("SELECT group_concat(id || ':' || device_id || ':' || body || ':' || history, '|') FROM session_annotations") +
               "#" + text("SELECT group_concat(id || '=' || coalesce(task_id, '-') || '@' || coalesce(revision_at, '-'), ',') FROM segments");
    }
};

TEST_F(CmdJournalCommands, NotesKeepTheirHistoryAndLinks) {
    t.clock.set(*core::parse_utc("2026-03-03T09:00:00.25Z"));
    EXPECT_EQ(save(10, 1, "первый"), nullptr);
    EXPECT_EQ(events.count("tasks:touched"), 1);
    EXPECT_EQ(text("SELECT device_id || ' ' || updated_at FROM session_annotations WHERE id = 10"),
              "dev-x 2026-03-03T09:00:00.250+00:00");
    EXPECT_EQ(text("SELECT history FROM session_annotations"), R"([{"at":"2026-03-03T09:00:00.250+00:00","body":"","task_id":1}])");
    // The same body and link: no entry, but the time moves.
    t.clock.set(*core::parse_utc("2026-03-03T09:01:00Z"));
    save(10, 1, "первый");
    EXPECT_EQ(count("SELECT json_array_length(history) FROM session_annotations"), 1);
    EXPECT_EQ(text("SELECT updated_at FROM session_annotations"), "2026-03-03T09:01:00+00:00");
    EXPECT_EQ(text("SELECT revision_at FROM segments WHERE id = 10"), "<null>");
    // Only the link: the entry keeps the unchanged note and the old task; the segment is stamped.
    save(10, 2, "первый");
    EXPECT_EQ(text("SELECT history ->> '$[1].body' || ' ' || (history ->> '$[1].task_id') FROM session_annotations"), "первый 1");
    EXPECT_EQ(text("SELECT task_id || ' ' || revision_at FROM segments WHERE id = 10"), "2 2026-03-03T09:01:00+00:00");
    // Null unlinks, whatever the kind; a break takes a note but no task.
    save(10, nullptr, "первый");
    EXPECT_EQ(text("SELECT coalesce(task_id, 'none') FROM segments WHERE id = 10"), "none");
    save(11, nullptr, "отдых");
    EXPECT_EQ(refuse(11, 1, "x"), "Задачу можно привязать только к фокусу");
    exec("DELETE FROM tasks WHERE id = 2");
    EXPECT_EQ(refuse(10, 2, "другой"), "Задача уже удалена. Выберите другую.");
    english();
    EXPECT_EQ(refuse(11, 1, "x"), "Only focus sessions can be linked to a task");
    EXPECT_EQ(events.count("tasks:touched"), 5);
}

TEST_F(CmdJournalCommands, TheHistoryKeepsTheLastFifty) {
    for (int i = 1; i <= 51; ++i) save(10, 1, "v" + std::to_string(i));
    EXPECT_EQ(count("SELECT json_array_length(history) FROM session_annotations"), 50);
    // The entry of the first change (the empty note) is the one that went.
    EXPECT_EQ(text("SELECT history ->> '$[0].body' FROM session_annotations"), "v1");
    EXPECT_EQ(text("SELECT history ->> '$[49].body' FROM session_annotations"), "v50");
}

TEST_F(CmdJournalCommands, RefusalsAndFailuresLeaveNothing) {
    const std::string limit(100000, 'a');
    save(11, nullptr, limit);
    EXPECT_EQ(count("SELECT length(body) FROM session_annotations WHERE id = 11"), 100000);
    // Too long is refused before the segment is read (999 does not exist).
    EXPECT_EQ(refuse(999, nullptr, limit + "a"), "Пояснение слишком длинное");
    exec("DELETE FROM session_annotations");
    const std::string before = rows();
    EXPECT_FALSE(refuse(999, nullptr, "x").empty());
    // A failure at the link, at the note or in a stored history drops the whole save.
    exec("CREATE TRIGGER fail_link BEFORE UPDATE OF task_id ON segments BEGIN SELECT RAISE(ABORT, 'injected link'); END");
    EXPECT_EQ(refuse(10, 2, "note"), "injected link");
    EXPECT_EQ(rows(), before);
    exec("DROP TRIGGER fail_link;"
         "CREATE TRIGGER fail_note BEFORE INSERT ON session_annotations BEGIN SELECT RAISE(ABORT, 'injected note'); END");
    EXPECT_EQ(refuse(10, 2, "note"), "injected note");
    EXPECT_EQ(rows(), before);
    exec("DROP TRIGGER fail_note;"
         "INSERT INTO session_annotations (id, device_id, body, history, updated_at) VALUES (10, 'dev-x', 'b', '{}', 'x')");
    const std::string with_bad_history = rows();
    EXPECT_NE(refuse(10, 2, "note").find("expected a sequence"), std::string::npos);
    EXPECT_EQ(rows(), with_bad_history);
    EXPECT_EQ(events.count("tasks:touched"), 1);
}

TEST_F(CmdJournalCommands, TaskContextAnswersTheRepositorysObject) {
    save(10, 1, "заметка");
    const Json c = ok("task_context", {{"taskId", 1}});
    EXPECT_EQ(c["exists"], true);
    EXPECT_EQ(c["note"], nullptr);
    EXPECT_EQ(c["session"]["annotation"], "заметка");
    EXPECT_EQ(ok("task_context", {{"taskId", 2}})["session"], nullptr);
    exec("UPDATE tasks SET archived_at = 'x' WHERE id = 1");
    EXPECT_EQ(ok("task_context", {{"taskId", 1}}).dump(), R"({"task_id":1,"exists":false})");
}

}  // namespace
}  // namespace orvane::app
