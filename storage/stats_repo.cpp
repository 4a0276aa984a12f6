#include "storage/stats_repo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "storage/repo_reads.hpp"
#include "storage/segments_repo.hpp"

namespace orvane::storage {

namespace {

Status done(Result<int64_t> r) {
    if (!r) return fail(std::move(r.error()));
    return {};
}

Result<DayStats> read_day_stats(const Statement& r) {
    auto completed = narrow_count(r.int64(2));
    if (!completed) return fail(std::move(completed.error()));
    auto violations = narrow_count(r.int64(3));
    if (!violations) return fail(std::move(violations.error()));
    auto quality = narrow_int<uint8_t>(r.int64(4));
    if (!quality) return fail(std::move(quality.error()));
    return DayStats{r.text(0), r.int64(1), *completed, *violations, *quality, r.int64(5), r.int64(6)};
}

}  // namespace

std::string day_zone_modifier(int32_t day_zone_secs) { return fmt::format("{:+} seconds", day_zone_secs); }

Status upsert_day_stats(Store& store, std::string_view date, const core::DayFacts& facts, uint8_t quality_score,
                        uint32_t aborted_focus, int64_t xp_earned, int64_t tokens_spent, uint32_t daily_goal,
                        core::UtcTime now) {
    return done(store.execute(
        "INSERT INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, quality_score, "
        "xp_earned, tokens_spent, daily_goal, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(date) DO UPDATE SET focus_secs = excluded.focus_secs, completed_focus = excluded.completed_focus, "
        "aborted_focus = excluded.aborted_focus, violations_count = excluded.violations_count, "
        "quality_score = excluded.quality_score, xp_earned = excluded.xp_earned, "
        "tokens_spent = excluded.tokens_spent, daily_goal = excluded.daily_goal, computed_at = excluded.computed_at",
        date, facts.focus_secs, facts.completed_focus, aborted_focus, facts.violations, quality_score, xp_earned,
        tokens_spent, daily_goal, utc_text(now)));
}

Status set_day_xp(Store& store, std::string_view date, int64_t xp_earned) {
    return done(store.execute("UPDATE day_stats SET xp_earned = ?2 WHERE date = ?1", date, xp_earned));
}

Result<std::vector<DayStats>> day_stats_between(Store& store, std::string_view from, std::string_view to) {
    std::vector<DayStats> out;
    auto st = store.for_each(
        "SELECT date, focus_secs, completed_focus, violations_count, quality_score, xp_earned, tokens_spent "
        "FROM day_stats WHERE date >= ?1 AND date <= ?2 ORDER BY date",
        [&](const Statement& r) -> Status {
            auto row = read_day_stats(r);
            if (!row) return fail(std::move(row.error()));
            out.push_back(std::move(*row));
            return {};
        },
        from, to);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::optional<uint32_t>> daily_goal_for(Store& store, std::string_view date) {
    auto goal = store.query_value<std::optional<int64_t>>("SELECT daily_goal FROM day_stats WHERE date = ?1", date);
    if (!goal) return fail(std::move(goal.error()));
    if (!*goal || !**goal) return std::optional<uint32_t>{};
    auto narrow = narrow_count(***goal);
    if (!narrow) return fail(std::move(narrow.error()));
    return std::optional<uint32_t>{*narrow};
}

Result<std::vector<std::pair<std::string, uint32_t>>> daily_goal_history(Store& store) {
    std::vector<std::pair<std::string, uint32_t>> out;
    auto st = store.for_each("SELECT date, daily_goal FROM day_stats WHERE daily_goal IS NOT NULL",
                             [&](const Statement& r) -> Status {
                                 auto goal = narrow_count(r.int64(1));
                                 if (!goal) return fail(std::move(goal.error()));
                                 out.emplace_back(r.text(0), *goal);
                                 return {};
                             });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> recent_day_stamps(Store& store, std::string_view before,
                                                                          uint32_t limit) {
    auto rows = store.query_rows<std::string, std::string>(
        "SELECT date, computed_at FROM day_stats WHERE date < ?1 ORDER BY date DESC LIMIT ?2", before, limit);
    if (!rows) return fail(std::move(rows.error()));
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [date, at] : *rows) out.emplace_back(std::move(date), std::move(at));
    return out;
}

Result<std::vector<uint32_t>> recent_completed_focus(Store& store, std::string_view before, uint32_t limit) {
    std::vector<uint32_t> out;
    auto st = store.for_each(
        "SELECT completed_focus FROM day_stats WHERE completed_focus > 0 AND date < ?1 ORDER BY date DESC LIMIT ?2",
        [&](const Statement& r) -> Status {
            auto n = narrow_count(r.int64(0));
            if (!n) return fail(std::move(n.error()));
            out.push_back(*n);
            return {};
        },
        before, limit);
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::vector<std::string>> active_dates(Store& store, std::string_view modifier) {
    auto rows = store.query_rows<std::string>(
        "SELECT d FROM (SELECT date(started_at, ?1) AS d FROM segments UNION SELECT date(ts, ?1) FROM xp_events "
        "UNION SELECT date(ts, ?1) FROM token_ledger UNION SELECT date(ts, ?1) FROM violations "
        "UNION SELECT date(completed_at, ?1) FROM tasks WHERE completed_at IS NOT NULL "
        "UNION SELECT date FROM habit_marks UNION SELECT date FROM day_bets) WHERE d IS NOT NULL ORDER BY d",
        modifier);
    if (!rows) return fail(std::move(rows.error()));
    std::vector<std::string> out;
    out.reserve(rows->size());
    for (auto& [d] : *rows) out.push_back(std::move(d));
    return out;
}

Result<core::DayFacts> day_activity_counts(Store& store, core::UtcTime from, core::UtcTime to, uint32_t daily_goal) {
    static const std::string window = "started_at >= ?1 AND started_at < ?2";
    static const std::string completed_focus =
        "SELECT count(*) FROM segments WHERE kind = 'focus' AND outcome = 'completed' AND " + window;
    static const std::string focus_secs = fmt::format(
        "SELECT coalesce(sum({}), 0) FROM segments WHERE kind = 'focus' AND outcome IN ('completed', "
        "'manual_completed') AND {}",
        worked_secs_sql(), window);
    static const std::string focus_secs_with_task = focus_secs + " AND task_id IS NOT NULL";
    static const std::string breaks_total =
        "SELECT count(*) FROM segments WHERE kind LIKE 'break%' AND outcome IN ('completed', 'skipped') AND " + window;
    static const std::string breaks_taken =
        "SELECT count(*) FROM segments WHERE kind LIKE 'break%' AND outcome = 'completed' AND " + window;

    const std::string a = utc_text(from), b = utc_text(to);
    core::DayFacts facts;
    facts.daily_goal = daily_goal;
    auto completed = query_count(store, completed_focus, a, b);
    if (!completed) return fail(std::move(completed.error()));
    facts.completed_focus = *completed;
    auto secs = query_int(store, focus_secs, a, b);
    if (!secs) return fail(std::move(secs.error()));
    facts.focus_secs = std::max<int64_t>(0, *secs);
    auto with_task = query_int(store, focus_secs_with_task, a, b);
    if (!with_task) return fail(std::move(with_task.error()));
    facts.focus_secs_with_task = std::max<int64_t>(0, *with_task);
    auto total = query_count(store, breaks_total, a, b);
    if (!total) return fail(std::move(total.error()));
    facts.breaks_total = *total;
    auto taken = query_count(store, breaks_taken, a, b);
    if (!taken) return fail(std::move(taken.error()));
    facts.breaks_taken = *taken;
    auto violations = query_count(store, "SELECT count(*) FROM violations WHERE ts >= ?1 AND ts < ?2", a, b);
    if (!violations) return fail(std::move(violations.error()));
    facts.violations = *violations;
    auto deep = long_interval_focus_secs(store, from, to, kLongIntervalSecs);
    if (!deep) return fail(std::move(deep.error()));
    facts.focus_secs_in_long_intervals = std::max<int64_t>(0, *deep);
    return facts;
}

Result<int64_t> long_interval_focus_secs(Store& store, core::UtcTime from, core::UtcTime to, int64_t min_secs) {
    auto secs = query_int(
        store,
        "SELECT coalesce(sum(d), 0) FROM (SELECT CASE WHEN s.mode = 'open_ended' THEN "
        "max(0, min(unixepoch(a.ended_at), unixepoch(s.ended_at)) - max(unixepoch(a.started_at), unixepoch(s.started_at))) "
        "ELSE unixepoch(a.ended_at) - unixepoch(a.started_at) END AS d "
        "FROM segments s JOIN activity_intervals a ON a.segment_id = s.id WHERE a.is_idle = 0 AND s.kind = 'focus' "
        "AND s.outcome IN ('completed', 'manual_completed') AND s.started_at >= ?1 AND s.started_at < ?2) "
        "WHERE d >= ?3",
        utc_text(from), utc_text(to), min_secs);
    if (!secs) return secs;
    return std::max<int64_t>(0, *secs);
}

Status clear_day_stats(Store& store) { return done(store.execute("DELETE FROM day_stats")); }

Status delete_day_stats_after(Store& store, std::string_view date) {
    return done(store.execute("DELETE FROM day_stats WHERE date>?1", date));
}

Result<std::optional<std::string>> first_day_stats_date(Store& store) {
    auto v = store.query_value<std::optional<std::string>>("SELECT min(date) FROM day_stats");
    if (!v) return fail(std::move(v.error()));
    return v->value_or(std::nullopt);
}

Status upsert_stats_checkpoint(Store& store, std::string_view date, std::string_view state) {
    return done(store.execute(
        "INSERT INTO stats_checkpoints(date,state) VALUES(?1,?2) ON CONFLICT(date) DO UPDATE SET state=excluded.state",
        date, state));
}

Result<std::optional<StatsCheckpoint>> checkpoint_before(Store& store, std::string_view date) {
    auto row = store.query_row<std::string, std::string>(
        "SELECT date,state FROM stats_checkpoints WHERE date<?1 ORDER BY date DESC LIMIT 1", date);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<StatsCheckpoint>{};
    auto& [d, st] = **row;
    return std::optional<StatsCheckpoint>{StatsCheckpoint{std::move(d), std::move(st)}};
}

Status delete_checkpoints_from(Store& store, std::string_view date) {
    return done(store.execute("DELETE FROM stats_checkpoints WHERE date>=?1", date));
}

Status delete_checkpoints_after(Store& store, std::string_view date) {
    return done(store.execute("DELETE FROM stats_checkpoints WHERE date>?1", date));
}

Status clear_checkpoints(Store& store) { return done(store.execute("DELETE FROM stats_checkpoints")); }

Result<std::vector<PendingStatsRow>> list_pending_stats(Store& store) {
    std::vector<PendingStatsRow> rows;
    // Most rows an exchange queues are tasks and notes whose days the replay never looks at (a
    // task not completed, a note not parked): SQLite leaves them out far faster than the replay
    // would parse them. A text that is not JSON is still handed over for the replay to judge.
    auto st = store.for_each("SELECT table_name,payload FROM sync_stats_pending\n"
                             "WHERE CASE WHEN table_name NOT IN ('tasks','notes') OR NOT json_valid(payload) THEN 1\n"
                             "           WHEN table_name = 'tasks' THEN json_type(payload,'$.completed_at') = 'text'\n"
                             "           ELSE json_extract(payload,'$.origin') = 'parked' END\n"
                             "ORDER BY seq",
                             [&](const Statement& r) { rows.push_back({r.text(0), r.text(1)}); });
    if (!st) return fail(std::move(st.error()));
    return rows;
}

Status clear_pending_stats(Store& store) { return done(store.execute("DELETE FROM sync_stats_pending")); }

}  // namespace orvane::storage
