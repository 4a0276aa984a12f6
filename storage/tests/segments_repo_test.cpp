#include "storage/segments_repo.hpp"

#include <gtest/gtest.h>

#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::SegmentKind;
using orvane::core::SegmentOutcome;
using orvane::core::TimeSpan;

namespace {

constexpr int32_t kZone = 3 * 3600;  // local = UTC + 3 h

struct SegmentsTest : RepoTest {
    int64_t planned(SegmentKind kind, const char* from, const char* to, SegmentOutcome outcome,
                    std::optional<uint32_t> worked = std::nullopt, std::optional<int64_t> task = std::nullopt) {
        return ok(insert_segment(store, kind, task, 1500, at(from), at(to), outcome, worked));
    }
    // One finished open-ended run of the given spans, as a single hand-over.
    std::vector<RecordedPiece> run(const char* start, std::vector<TimeSpan> spans, uint64_t budget,
                                   bool finished = true, SegmentKind kind = SegmentKind::focus) {
        return ok(record_open_ended_run(store, kind, std::nullopt, at(start), spans.back().ended_at, spans, budget,
                                        finished, kZone));
    }
    using Row = std::tuple<std::string, std::string, int64_t, std::string, int64_t>;
    // started_at, ended_at, worked_secs, outcome, group_finished of a group, in row order.
    std::vector<Row> group_rows(const std::string& group) {
        return ok(store.query_rows<std::string, std::string, int64_t, std::string, int64_t>(
            "SELECT started_at, ended_at, worked_secs, outcome, group_finished FROM segments WHERE group_id = ?1 "
            "ORDER BY started_at, id",
            group));
    }
    int64_t worked_of(int64_t id) {
        return *ok(store.query_value<int64_t>("SELECT " + worked_secs_sql() + " FROM segments WHERE id = ?1", id));
    }
};

TimeSpan span(const char* from, const char* to) { return {at(from), at(to)}; }

}  // namespace

TEST_F(SegmentsTest, InsertsPlannedRowsAndKeepsThemWhenTheirTaskIsGone) {
    ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (7, 't', '2024-01-01T00:00:00Z')"));
    const int64_t with_task = planned(SegmentKind::focus, "2024-03-10T10:00:00Z", "2024-03-10T10:25:00Z",
                                      SegmentOutcome::completed, 1500, 7);
    // A task deleted while the segment ran: the row is written without it.
    const int64_t orphan = planned(SegmentKind::focus, "2024-03-10T11:00:00Z", "2024-03-10T11:25:00Z",
                                   SegmentOutcome::aborted, std::nullopt, 99);
    EXPECT_GT(orphan, with_task);
    auto row = ok(store.query_row<std::string, std::optional<int64_t>, int64_t, std::string, std::string, std::string,
                                  std::optional<int64_t>, std::string, std::optional<std::string>>(
        "SELECT kind, task_id, planned_secs, started_at, ended_at, outcome, worked_secs, mode, group_id FROM segments "
        "WHERE id = ?1",
        orphan));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(std::string("focus"), std::optional<int64_t>{}, int64_t{1500},
                                    std::string("2024-03-10T11:00:00Z"), std::string("2024-03-10T11:25:00Z"),
                                    std::string("aborted"), std::optional<int64_t>{}, std::string("scheduled"),
                                    std::optional<std::string>{}));
    EXPECT_EQ(*ok(store.query_value<int64_t>("SELECT task_id FROM segments WHERE id = ?1", with_task)), 7);
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT device_id FROM segments WHERE id = ?1", orphan)), device);
    // Span of an old row without worked seconds.
    EXPECT_EQ(worked_of(orphan), 1500);
}

TEST_F(SegmentsTest, NamedSegmentNestsInACallersSavepointAndLeavesNothingOnFailure) {
    {
        auto sp = ok(Savepoint::begin(store, "recording"));
        const int64_t id = ok(insert_named_segment(store, SegmentKind::custom, std::string("Чтение"), std::nullopt, 900,
                                                   at("2024-03-10T12:00:00Z"), at("2024-03-10T12:15:00Z"),
                                                   SegmentOutcome::completed, 900));
        ok(sp.release());
        EXPECT_EQ(*ok(store.query_value<std::string>("SELECT custom_name FROM segments WHERE id = ?1", id)), "Чтение");
    }
    ok(store.exec("CREATE TRIGGER no_names BEFORE UPDATE OF custom_name ON segments BEGIN SELECT RAISE(ABORT, 'x'); END"));
    EXPECT_FALSE(insert_named_segment(store, SegmentKind::custom, std::nullopt, std::nullopt, 900,
                                      at("2024-03-10T13:00:00Z"), at("2024-03-10T13:15:00Z"), SegmentOutcome::completed,
                                      900));
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments"), 1);
    EXPECT_FALSE(store.in_transaction());
}

TEST_F(SegmentsTest, OpenEndedRunIsCutAtLocalMidnightAndSharesItsBudget) {
    // 23:30 to 00:45 local (+3 h).
    auto pieces = run("2024-03-10T20:30:00.250Z", {span("2024-03-10T20:30:00.250Z", "2024-03-10T21:45:00Z")}, 4500);
    ASSERT_EQ(pieces.size(), 2u);
    const std::string group = device + ":" + std::to_string(at("2024-03-10T20:30:00Z").secs * 1000 + 250);
    EXPECT_EQ(group_rows(group),
              (std::vector<Row>{{"2024-03-10T20:30:00Z", "2024-03-10T21:00:00Z", 1799, "manual_completed", 0},
                                {"2024-03-10T21:00:00Z", "2024-03-10T21:45:00Z", 2701, "manual_completed", 1}}));
    EXPECT_EQ(pieces[1].started_at, at("2024-03-10T21:00:00Z"));
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT mode FROM segments WHERE id = ?1", pieces[0].id)), "open_ended");

    // A bound task deleted while the run went on: the piece is still written, without it.
    auto orphan = ok(record_open_ended_run(store, SegmentKind::focus, 99, at("2024-03-11T08:00:00Z"),
                                           at("2024-03-11T08:10:00Z"), {}, 600, true, kZone));
    EXPECT_EQ(*ok(store.query_value<std::optional<int64_t>>("SELECT task_id FROM segments WHERE id = ?1", orphan[0].id)),
              std::nullopt);
}

TEST_F(SegmentsTest, HandOversAccumulateInOneGroupAndRepeatsWriteNothing) {
    const char* start = "2024-03-10T08:00:00Z";
    auto first = run(start, {span(start, "2024-03-10T08:10:00Z")}, 600, false);
    auto again = run(start, {span(start, "2024-03-10T08:10:00Z")}, 600, false);
    EXPECT_EQ(again, first);
    // Nothing ran since the last hand-over: one empty piece at the hand-over time carries the budget.
    auto empty = ok(record_open_ended_run(store, SegmentKind::focus, std::nullopt, at(start),
                                          at("2024-03-10T08:20:00Z"), {}, 45, true, kZone));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].started_at, empty[0].ended_at);
    EXPECT_EQ(group_rows(open_ended_group_id(device, at(start))),
              (std::vector<Row>{{"2024-03-10T08:00:00Z", "2024-03-10T08:10:00Z", 600, "manual_completed", 0},
                                {"2024-03-10T08:20:00Z", "2024-03-10T08:20:00Z", 45, "manual_completed", 1}}));
    // Finishing on a piece that already exists still marks the group finished.
    auto last = run(start, {span(start, "2024-03-10T08:10:00Z")}, 600, true);
    EXPECT_EQ(last, first);
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments WHERE group_finished = 1"), 2);
}

TEST_F(SegmentsTest, AbortKeepsRemovedRows) {
    const char* start = "2024-03-10T08:00:00Z";
    auto pieces = run(start, {span(start, "2024-03-10T08:10:00Z"), span("2024-03-10T08:20:00Z", "2024-03-10T08:30:00Z")},
                      1200);
    ok(store.execute("UPDATE segments SET outcome = 'manual_removed' WHERE id = ?1", pieces[1].id));
    ok(abort_open_ended_group(store, at(start)));
    auto rows = group_rows(open_ended_group_id(device, at(start)));
    EXPECT_EQ(std::get<3>(rows[0]), "aborted");
    EXPECT_EQ(std::get<3>(rows[1]), "manual_removed");
}

TEST_F(SegmentsTest, OverlappingOpenEndedTimeGoesToTheEarlierGroup) {
    auto early = run("2024-03-10T10:00:00Z", {span("2024-03-10T10:00:00Z", "2024-03-10T10:30:00Z")}, 1800);
    auto late = run("2024-03-10T10:10:00Z", {span("2024-03-10T10:10:00Z", "2024-03-10T10:40:00Z")}, 1800);
    const int64_t plain = planned(SegmentKind::focus, "2024-03-10T10:05:00Z", "2024-03-10T10:30:00Z",
                                  SegmentOutcome::completed, 1500);
    EXPECT_EQ(worked_of(early[0].id), 1800);
    EXPECT_EQ(worked_of(late[0].id), 600);
    EXPECT_EQ(worked_of(plain), 1500);
    // The aliased form reads the same.
    EXPECT_EQ(*ok(store.query_value<int64_t>("SELECT " + worked_secs_sql("x") + " FROM segments x WHERE x.id = ?1",
                                             late[0].id)),
              600);
}

// ---- corrections ----

struct CorrectionsTest : SegmentsTest {
    const char* start = "2024-03-10T08:00:00Z";
    std::string group;
    void SetUp() override {
        run(start,
            {span(start, "2024-03-10T08:30:00Z"), span("2024-03-10T09:00:00Z", "2024-03-10T09:20:00Z"),
             span("2024-03-10T10:00:00Z", "2024-03-10T10:10:00Z")},
            3600);
        group = open_ended_group_id(device, at(start));
    }
    nlohmann::json versions_of_row(int n) {
        auto rows = ok(store.query_rows<std::string>(
            "SELECT previous_versions FROM segments WHERE group_id = ?1 ORDER BY started_at", group));
        return nlohmann::json::parse(std::get<0>(rows.at(n)));
    }
};

TEST_F(CorrectionsTest, ShrinksOldestFirstAndKeepsEveryVersion) {
    auto starts = ok(correct_open_ended_group(store, group, 2000, at("2024-03-11T09:00:00.000000123Z")));
    EXPECT_EQ(starts, (std::vector{at(start), at("2024-03-10T09:00:00Z"), at("2024-03-10T10:00:00Z")}));
    EXPECT_EQ(group_rows(group),
              (std::vector<Row>{{"2024-03-10T08:00:00Z", "2024-03-10T08:30:00Z", 1800, "manual_completed", 0},
                                {"2024-03-10T09:00:00Z", "2024-03-10T09:03:20Z", 200, "manual_completed", 0},
                                {"2024-03-10T10:00:00Z", "2024-03-10T10:00:00Z", 0, "manual_removed", 1}}));
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments WHERE revision_at = '2024-03-11T09:00:00.000000123Z'"), 3);
    EXPECT_EQ(versions_of_row(1).dump(),
              R"([{"corrected_at":"2024-03-11T09:00:00.000000123Z","ended_at":"2024-03-10T09:20:00Z",)"
              R"("group_worked_secs":3600,"started_at":"2024-03-10T09:00:00Z","worked_secs":1200}])");

    ok(correct_open_ended_group(store, group, 0, at("2024-03-12T09:00:00Z")));
    auto rows = group_rows(group);
    EXPECT_EQ(std::get<3>(rows[0]), "manual_completed");  // the first row is never removed
    EXPECT_EQ(std::get<2>(rows[0]), 0);
    EXPECT_EQ(std::get<3>(rows[1]), "manual_removed");
    auto history = ok(open_ended_group_history(store, group));
    EXPECT_EQ(history["worked_secs"], 0);
    EXPECT_EQ(history["finished"], true);
    ASSERT_EQ(history["versions"].size(), 2u);
    EXPECT_EQ(history["versions"][0]["group_worked_secs"], 3600);
    EXPECT_EQ(history["versions"][1]["corrected_at"], "2024-03-12T09:00:00.000000000Z");
    EXPECT_EQ(history["versions"][1]["group_worked_secs"], 2000);
    // The last row's entry stands for each correction.
    EXPECT_EQ(history["versions"][1]["started_at"], "2024-03-10T10:00:00Z");
}

TEST_F(CorrectionsTest, RefusesGrowthAndUnfinishedGroupsAndChangesNothing) {
    const auto before = group_rows(group);
    auto grow = correct_open_ended_group(store, group, 3601, at("2024-03-11T09:00:00Z"));
    ASSERT_FALSE(grow);
    EXPECT_EQ(grow.error().kind, StorageError::Kind::Sqlite);
    ok(store.execute("UPDATE segments SET group_finished = 0 WHERE group_id = ?1", group));
    EXPECT_FALSE(correct_open_ended_group(store, group, 100, at("2024-03-11T09:00:00Z")));
    ok(store.execute("UPDATE segments SET group_finished = 1 WHERE group_id = ?1 AND started_at = ?2",
                     group, "2024-03-10T10:00:00Z"));
    EXPECT_EQ(group_rows(group), before);
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments WHERE revision_at IS NOT NULL"), 0);
    // A start that does not read as a time undoes the rows already rewritten.
    ok(store.execute("UPDATE segments SET started_at = 'zzz' WHERE group_id = ?1 AND worked_secs = 600", group));
    EXPECT_FALSE(correct_open_ended_group(store, group, 100, at("2024-03-11T09:00:00Z")));
    EXPECT_EQ(count_rows("SELECT count(*) FROM segments WHERE revision_at IS NOT NULL"), 0);
    EXPECT_FALSE(store.in_transaction());
}

TEST_F(CorrectionsTest, SameTotalAddsAVersionAndDamagedHistoryIsReplaced) {
    ok(store.execute("UPDATE segments SET previous_versions = 'not json' WHERE group_id = ?1 AND worked_secs = 1800", group));
    ok(store.execute(
        "UPDATE segments SET previous_versions = '[ {\"b\":1, \"a\":2} , 5 ]' WHERE group_id = ?1 AND worked_secs = 1200",
        group));
    const auto before = group_rows(group);
    ok(correct_open_ended_group(store, group, 3600, at("2024-03-11T09:00:00Z")));
    auto after = group_rows(group);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<1>(after[i]), std::get<1>(before[i]));
    EXPECT_EQ(versions_of_row(0).size(), 1u);
    // Foreign elements stay as they were written; only the new entry is appended.
    auto kept = ok(store.query_value<std::string>(
        "SELECT previous_versions FROM segments WHERE group_id = ?1 AND started_at = '2024-03-10T09:00:00Z'", group));
    EXPECT_TRUE(kept->starts_with("[ {\"b\":1, \"a\":2} , 5 ,{\"corrected_at\"")) << *kept;
    auto history = ok(open_ended_group_history(store, group));
    EXPECT_EQ(history["versions"].size(), 1u);
    EXPECT_EQ(history["worked_secs"], 3600);
}

// ---- sums, counts and the day list ----

TEST_F(SegmentsTest, SumsAndCountsTakeTheWindowAndOutcomeRules) {
    using enum SegmentOutcome;
    planned(SegmentKind::focus, "2024-03-10T23:59:59Z", "2024-03-11T00:24:59Z", completed, 1500);  // starts in day 1
    planned(SegmentKind::focus, "2024-03-10T10:00:00Z", "2024-03-10T10:10:00Z", aborted, 600);
    planned(SegmentKind::break_short, "2024-03-10T10:25:00Z", "2024-03-10T10:30:00Z", completed, 300);
    planned(SegmentKind::break_long, "2024-03-10T11:00:00Z", "2024-03-10T11:15:00Z", completed, 900);
    planned(SegmentKind::break_short, "2024-03-10T12:00:00Z", "2024-03-10T12:00:00Z", skipped, 0);
    planned(SegmentKind::custom, "2024-03-10T13:00:00Z", "2024-03-10T13:15:00Z", completed, 900);
    planned(SegmentKind::focus, "2024-03-11T00:00:00Z", "2024-03-11T00:25:00Z", completed, 1500);  // day 2
    auto group = run("2024-03-10T14:00:00Z",
                     {span("2024-03-10T14:00:00Z", "2024-03-10T14:10:00Z"),
                      span("2024-03-10T15:00:00Z", "2024-03-10T15:20:00Z")},
                     1800);
    ok(store.execute("UPDATE segments SET outcome = 'manual_removed' WHERE id = ?1", group[1].id));

    const auto d1 = at("2024-03-10T00:00:00Z"), d2 = at("2024-03-11T00:00:00Z"), d3 = at("2024-03-12T00:00:00Z");
    EXPECT_EQ(ok(focus_seconds_with_outcome(store, d1, d2, completed)), 1500u + 600u);
    EXPECT_EQ(ok(focus_seconds_with_outcome(store, d1, d2, aborted)), 600u);
    EXPECT_EQ(ok(focus_seconds_with_outcome(store, d1, d2, manual_completed)), 600u);
    EXPECT_EQ(ok(break_seconds_with_outcome(store, d1, d2, completed)), (BreakSeconds{300, 900}));
    EXPECT_EQ(ok(custom_segment_seconds(store, d1, d2)), 900u);
    EXPECT_EQ(ok(count_segments(store, SegmentKind::focus, completed, d1, d2)), 1u);
    EXPECT_EQ(ok(count_segments(store, SegmentKind::break_short, skipped, d1, d2)), 1u);
    EXPECT_EQ(ok(count_open_ended_groups(store, d1, d2)), 1u);
    // Every focus row that started in the window, removed ones included.
    EXPECT_EQ(ok(count_focus_segments_between(store, d1, d2)), 4u);
    EXPECT_EQ(ok(count_focus_segments_between(store, d2, d3)), 1u);
    // The window's end is outside it.
    EXPECT_EQ(ok(count_focus_segments_between(store, d1, at("2024-03-10T23:59:59Z"))), 3u);

    const auto empty = at("2030-01-01T00:00:00Z"), empty_end = at("2030-01-02T00:00:00Z");
    EXPECT_EQ(ok(focus_seconds_with_outcome(store, empty, empty_end, completed)), 0u);
    EXPECT_EQ(ok(break_seconds_with_outcome(store, empty, empty_end, completed)), (BreakSeconds{}));
    EXPECT_EQ(ok(count_open_ended_groups(store, empty, empty_end)), 0u);
    EXPECT_TRUE(ok(list_segments_between(store, empty, empty_end)).empty());
}

TEST_F(SegmentsTest, DayListJoinsTaskAndAnnotationAndLeavesRemovedRowsOut) {
    ok(store.execute("INSERT INTO tasks (id, title, created_at) VALUES (7, 'Отчёт', '2024-01-01T00:00:00Z')"));
    const int64_t focus = planned(SegmentKind::focus, "2024-03-10T10:00:00Z", "2024-03-10T10:25:00Z",
                                  SegmentOutcome::completed, 1500, 7);
    ok(store.execute("INSERT INTO session_annotations (id, device_id, body, history, updated_at) "
                     "VALUES (?1, ?2, 'заметка', '[1]', '2024-03-10T11:00:00Z')",
                     focus, device));
    auto group = run("2024-03-10T09:00:00Z",
                     {span("2024-03-10T09:00:00Z", "2024-03-10T09:10:00Z"),
                      span("2024-03-10T09:20:00Z", "2024-03-10T09:30:00Z")},
                     1200);
    ok(store.execute("UPDATE segments SET outcome = 'manual_removed', custom_name = 'x' WHERE id = ?1", group[1].id));
    ok(store.execute("UPDATE segments SET worked_secs = -5 WHERE id = ?1", group[0].id));

    auto rows = ok(list_segments_between(store, at("2024-03-10T00:00:00Z"), at("2024-03-11T00:00:00Z")));
    ASSERT_EQ(rows.size(), 2u);
    SegmentRow open{std::nullopt, std::nullopt, "", "[]", "open_ended", open_ended_group_id(device, at("2024-03-10T09:00:00Z")),
                    false, group[0].id, "focus", std::nullopt, "2024-03-10T09:00:00Z", "2024-03-10T09:10:00Z",
                    "manual_completed", 0};
    SegmentRow timed{std::nullopt, 7, "заметка", "[1]", "scheduled", std::nullopt, false, focus, "focus",
                     std::string("Отчёт"), "2024-03-10T10:00:00Z", "2024-03-10T10:25:00Z", "completed", 1500};
    EXPECT_EQ(rows[0], open);
    EXPECT_EQ(rows[1], timed);
}
