// Sums, counts and the day list over a window of segment starts.
#include <fmt/format.h>

#include "storage/repo_reads.hpp"
#include "storage/segments_repo.hpp"

namespace orvane::storage {

namespace {

// ?1, ?2: the window; ?3: the outcome, 'completed' also taking open-ended pieces.
constexpr std::string_view kWindowAndOutcome =
    "started_at >= ?1 AND started_at < ?2 AND (outcome = ?3 OR (?3 = 'completed' AND outcome = 'manual_completed'))";

Result<uint64_t> seconds(Store& store, std::string_view sql, const auto&... args) {
    auto v = query_int(store, sql, args...);
    if (!v) return fail(std::move(v.error()));
    return non_negative(*v);
}

}  // namespace

Result<uint64_t> focus_seconds_with_outcome(Store& store, core::UtcTime from, core::UtcTime to,
                                            core::SegmentOutcome outcome) {
    static const std::string sql = fmt::format(
        "SELECT coalesce(sum({}), 0) FROM segments WHERE kind = 'focus' AND {}", worked_secs_sql(), kWindowAndOutcome);
    return seconds(store, sql, utc_text(from), utc_text(to), core::to_text(outcome));
}

Result<BreakSeconds> break_seconds_with_outcome(Store& store, core::UtcTime from, core::UtcTime to,
                                                core::SegmentOutcome outcome) {
    static const std::string sql = fmt::format(
        "SELECT coalesce(sum(CASE WHEN kind = 'break_short' THEN {0} END), 0), "
        "coalesce(sum(CASE WHEN kind = 'break_long' THEN {0} END), 0) FROM segments "
        "WHERE kind IN ('break_short', 'break_long') AND {1}",
        worked_secs_sql(), kWindowAndOutcome);
    auto row = store.query_row<int64_t, int64_t>(sql, utc_text(from), utc_text(to), core::to_text(outcome));
    if (!row) return fail(std::move(row.error()));
    if (!*row) return BreakSeconds{};
    return BreakSeconds{non_negative(std::get<0>(**row)), non_negative(std::get<1>(**row))};
}

Result<uint64_t> custom_segment_seconds(Store& store, core::UtcTime from, core::UtcTime to) {
    static const std::string sql = fmt::format(
        "SELECT coalesce(sum({}), 0) FROM segments WHERE kind = 'custom' AND outcome IN ('completed', "
        "'manual_completed') AND started_at >= ?1 AND started_at < ?2",
        worked_secs_sql());
    return seconds(store, sql, utc_text(from), utc_text(to));
}

Result<uint32_t> count_segments(Store& store, core::SegmentKind kind, core::SegmentOutcome outcome, core::UtcTime from,
                                core::UtcTime to) {
    return query_count(store,
                       "SELECT count(*) FROM segments WHERE kind = ?1 AND outcome = ?2 AND started_at >= ?3 AND "
                       "started_at < ?4",
                       core::to_text(kind), core::to_text(outcome), utc_text(from), utc_text(to));
}

Result<uint32_t> count_open_ended_groups(Store& store, core::UtcTime from, core::UtcTime to) {
    return query_count(store,
                       "SELECT count(DISTINCT group_id) FROM segments WHERE mode = 'open_ended' AND "
                       "outcome != 'manual_removed' AND started_at >= ?1 AND started_at < ?2",
                       utc_text(from), utc_text(to));
}

Result<uint32_t> count_focus_segments_between(Store& store, core::UtcTime from, core::UtcTime to) {
    return query_count(store, "SELECT count(*) FROM segments WHERE kind = 'focus' AND started_at >= ?1 AND started_at < ?2",
                       utc_text(from), utc_text(to));
}

Result<std::vector<SegmentRow>> list_segments_between(Store& store, core::UtcTime from, core::UtcTime to) {
    static const std::string sql = fmt::format(
        "SELECT s.id, s.kind, t.title, s.started_at, s.ended_at, s.outcome, {}, s.mode, s.group_id, "
        "s.group_finished, s.task_id, coalesce(a.body, ''), coalesce(a.history, '[]'), s.custom_name "
        "FROM segments s LEFT JOIN tasks t ON t.id = s.task_id LEFT JOIN session_annotations a ON a.id = s.id "
        "WHERE s.started_at >= ?1 AND s.started_at < ?2 AND s.outcome != 'manual_removed' ORDER BY s.started_at",
        worked_secs_sql("s"));
    std::vector<SegmentRow> rows;
    auto st = store.for_each(
        sql,
        [&](const Statement& r) {
            SegmentRow row;
            row.id = r.int64(0);
            row.kind = r.text(1);
            row.task_title = r.get<std::optional<std::string>>(2);
            row.started_at = r.text(3);
            row.ended_at = r.text(4);
            row.outcome = r.text(5);
            row.worked_secs = non_negative(r.int64(6));
            row.mode = r.text(7);
            row.group_id = r.get<std::optional<std::string>>(8);
            row.group_finished = r.int64(9) != 0;
            row.task_id = r.get<std::optional<int64_t>>(10);
            row.annotation = r.text(11);
            row.annotation_history = r.text(12);
            row.custom_name = r.get<std::optional<std::string>>(13);
            rows.push_back(std::move(row));
        },
        utc_text(from), utc_text(to));
    if (!st) return fail(std::move(st.error()));
    return rows;
}

}  // namespace orvane::storage
