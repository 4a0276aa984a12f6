#include <gtest/gtest.h>

#include "core/text.hpp"

#include "storage/tests/repo_fixture.hpp"
#include "storage/workspace_repo.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using Json = nlohmann::ordered_json;

namespace {

struct TaskContextTest : RepoTest {
    void SetUp() override {
        ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (1, 't', 'x'), (2, 'other', 'x')"));
    }
    void note(int64_t id, const char* edited, const char* origin = "note", const char* triaged = nullptr,
              const char* body = "b") {
        ok(store.execute("INSERT INTO notes (id, task_id, title, body, origin, triaged_at, created_at, updated_at, edited_at)"
                         " VALUES (?1, 1, 'N', ?2, ?3, ?4, 'x', 'x', ?5)",
                         id, body, origin, triaged ? std::optional<std::string>(triaged) : std::nullopt, edited));
    }
    void segment(int64_t id, int64_t task, const char* kind, const char* from, const char* to,
                 const char* outcome = "completed", const char* group = nullptr) {
        ok(store.execute("INSERT INTO segments (id, kind, task_id, planned_secs, started_at, ended_at, outcome, mode, group_id)"
                         " VALUES (?1, ?2, ?3, 1500, ?4, ?5, ?6, ?7, ?8)",
                         id, kind, task, from, to, outcome, group ? "open_ended" : "scheduled",
                         group ? std::optional<std::string>(group) : std::nullopt));
    }
    Json context(int64_t id = 1) { return ok(load_task_context(store, id)); }
};

}  // namespace

TEST_F(TaskContextTest, AMissingOrArchivedTaskHasOnlyTwoMembers) {
    EXPECT_EQ(context(99).dump(), R"({"task_id":99,"exists":false})");
    ok(store.exec("UPDATE tasks SET archived_at = 'x' WHERE id = 1"));
    EXPECT_EQ(context(1).dump(), R"({"task_id":1,"exists":false})");
}

TEST_F(TaskContextTest, NothingYetGivesNulls) {
    note(5, "2024-03-10T10:00:00Z");
    ok(store.exec("UPDATE notes SET archived_at = 'x'"));
    segment(1, 1, "break_short", "2024-03-10T10:00:00Z", "2024-03-10T10:05:00Z");
    EXPECT_EQ(context().dump(), R"({"task_id":1,"exists":true,"note":null,"session":null})");
}

TEST_F(TaskContextTest, TheLatestNoteAndItsInboxFlag) {
    struct Case {
        const char* origin;
        const char* triaged;
        bool inbox;
    };
    const Case cases[] = {{"parked", nullptr, true}, {"parked", "2024-03-10T11:00:00Z", false}, {"note", nullptr, false}};
    for (const auto& c : cases) {
        ok(store.exec("DELETE FROM notes"));
        note(5, "2024-03-10T10:00:00Z", "note");
        note(6, "2024-03-10T12:00:00Z", c.origin, c.triaged, std::string(700, 'x').c_str());
        note(4, "2024-03-10T12:00:00Z", "note");  // same time, smaller id
        const Json n = context()["note"];
        EXPECT_EQ(n["id"], 6);
        EXPECT_EQ(n["inbox"], c.inbox) << c.origin;
        EXPECT_EQ(n["origin"], c.origin);
        EXPECT_EQ(n["updated_at"], "2024-03-10T12:00:00Z");
    }
    const std::string excerpt = context()["note"]["excerpt"];
    EXPECT_EQ(orvane::core::scalar_count(excerpt), 600u);
    EXPECT_TRUE(excerpt.ends_with("…"));
    const std::string keys = [&] {
        std::string out;
        const Json whole = context();
        for (const auto& [k, v] : whole["note"].items()) out += k + ",";
        return out;
    }();
    EXPECT_EQ(keys, "id,title,excerpt,origin,updated_at,inbox,");
}

TEST_F(TaskContextTest, TheLatestFocusSessionWithItsAnnotation) {
    segment(10, 1, "focus", "2024-03-10T09:00:00Z", "2024-03-10T09:25:00Z", "completed");
    segment(11, 1, "focus", "2024-03-10T10:00:00Z", "2024-03-10T10:10:00Z", "aborted");
    segment(12, 1, "break_short", "2024-03-10T10:10:00Z", "2024-03-10T10:15:00Z");
    segment(13, 2, "focus", "2024-03-10T11:00:00Z", "2024-03-10T11:25:00Z");
    EXPECT_EQ(context()["session"].dump(),
              R"({"id":11,"group_id":null,"started_at":"2024-03-10T10:00:00Z","ended_at":"2024-03-10T10:10:00Z",)"
              R"("outcome":"aborted","worked_secs":600,"annotation":""})");
    ok(store.exec("INSERT INTO session_annotations (id, device_id, body, updated_at) VALUES (11, 'd', 'заметка', 'x')"));
    EXPECT_EQ(context()["session"]["annotation"], "заметка");
    // Equal ends: the greater id.
    segment(9, 1, "focus", "2024-03-10T10:05:00Z", "2024-03-10T10:10:00Z");
    EXPECT_EQ(context()["session"]["id"], 11);
}

TEST_F(TaskContextTest, AGroupIsReportedWholeForItsTask) {
    // An open-ended focus cut at two local midnights; one piece bound to another task.
    segment(20, 1, "focus", "2024-03-09T20:00:00Z", "2024-03-09T21:00:00Z", "completed", "g");
    segment(21, 1, "focus", "2024-03-09T21:00:00Z", "2024-03-10T21:00:00Z", "completed", "g");
    segment(22, 1, "focus", "2024-03-10T21:00:00Z", "2024-03-10T21:30:00Z", "completed", "g");
    segment(23, 2, "focus", "2024-03-09T19:00:00Z", "2024-03-09T20:00:00Z", "completed", "g");
    const Json s = context()["session"];
    EXPECT_EQ(s["id"], 22);
    EXPECT_EQ(s["group_id"], "g");
    EXPECT_EQ(s["started_at"], "2024-03-09T20:00:00Z");
    EXPECT_EQ(s["ended_at"], "2024-03-10T21:30:00Z");
    EXPECT_EQ(s["worked_secs"], 3600 + 86400 + 1800);
}
