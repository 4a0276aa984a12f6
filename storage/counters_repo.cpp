#include "storage/counters_repo.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/date.hpp"
#include "storage/repo_reads.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kCompletedFocus = "kind = 'focus' AND outcome = 'completed'";

// The counts that counting a day can move, shared by the whole read and the one of those alone.
constexpr const char* kFocusSecs = "SELECT coalesce(sum(focus_secs), 0) FROM day_stats";
constexpr const char* kCleanDays = "SELECT count(*) FROM day_stats WHERE violations_count = 0 AND completed_focus > 0";
constexpr const char* kPerfectDays = "SELECT count(*) FROM day_stats WHERE quality_score >= 100";
constexpr const char* kBestDayFocus = "SELECT coalesce(max(completed_focus), 0) FROM day_stats";
constexpr const char* kBetsWon = "SELECT count(*) FROM day_bets WHERE payout > 0";
constexpr const char* kTokensEarned = "SELECT coalesce(sum(delta), 0) FROM token_ledger WHERE delta > 0";
constexpr const char* kQuestsDone = "SELECT count(*) FROM quests WHERE completed_at IS NOT NULL";

// Each query fills one field, in order; the first failure stops.
struct Reader {
    Store& store;
    std::string_view modifier;
    std::optional<StorageError> error;

    void one(int64_t& out, std::string sql, bool with_modifier = false) {
        if (error) return;
        auto v = with_modifier ? query_int(store, sql, modifier) : query_int(store, sql);
        if (!v) error = std::move(v.error());
        else out = *v;
    }
};

// Completed focus of [a, b) started before local 14:00.
Result<int64_t> morning_focus_between(Store& store, const std::string& a, const std::string& b,
                                      std::string_view modifier) {
    return query_int(store,
                     "SELECT count(*) FROM segments WHERE " + std::string(kCompletedFocus) +
                         " AND started_at >= ?1 AND started_at < ?2 AND "
                         "CAST(strftime('%H', started_at, ?3) AS INTEGER) < 14",
                     a, b, modifier);
}

}  // namespace

namespace {

// Local day and second of the day of a stored UTC text at the zone's offset.
struct LocalStamp {
    int64_t day;
    int64_t second;
};
std::optional<LocalStamp> local_stamp(std::string_view utc, int32_t zone_offset) {
    auto t = core::parse_utc(utc);
    if (!t) return std::nullopt;
    const int64_t local = t->secs + zone_offset;
    const int64_t day = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    return LocalStamp{day, local - day * 86400};
}

// The counts that need local hours and dates, worked out from one read of the segments: the
// date functions of SQLite, run per row over a long history, cost several times the read.
Status read_segment_times(Store& store, int32_t zone_offset, LifetimeCounts& c) {
    std::set<int64_t> weekend;
    std::map<int64_t, bool> break_days;  // local day -> a break was skipped that day
    Status st = store.for_each(
        "SELECT kind, outcome, started_at FROM segments WHERE (" + std::string(kCompletedFocus) +
            ") OR (kind LIKE 'break%' AND outcome IN ('completed', 'skipped'))",
        [&](const Statement& r) {
            auto at = local_stamp(r.text_view(2), zone_offset);
            if (!at) return;
            if (r.text_view(0) != "focus") {
                bool& skipped = break_days[at->day];
                skipped = skipped || r.text_view(1) == "skipped";
                return;
            }
            if (r.text_view(1) != "completed") return;
            const int64_t hour = at->second / 3600;
            if (hour >= 5 && hour <= 7) ++c.early_focus;
            if (hour >= 22 || hour < 5) ++c.late_focus;
            // 1970-01-01 was a Thursday: day 0 is weekday 4 counting from Sunday.
            const int64_t weekday = ((at->day + 4) % 7 + 7) % 7;
            if (weekday == 0 || weekday == 6) weekend.insert(at->day);
        });
    if (!st) return st;
    c.weekend_days = static_cast<int64_t>(weekend.size());
    for (const auto& [_, skipped] : break_days) c.regime_days += skipped ? 0 : 1;
    return {};
}

// The longest run of consecutive days with a habit kept, and the days on which every habit that
// existed by then was done, from one read of the marks.
Status read_habit_runs(Store& store, int32_t zone_offset, LifetimeCounts& c) {
    std::vector<std::string> created;  // local creation dates, sorted
    Status st = store.for_each("SELECT created_at FROM habits", [&](const Statement& r) {
        if (auto t = core::parse_utc(r.text_view(0))) created.push_back(core::format_date(core::local_date(*t, zone_offset)));
    });
    if (!st) return st;
    std::sort(created.begin(), created.end());
    std::map<std::string, int64_t, std::less<>> done_on;
    int64_t habit = 0, last_day = 0, run = 0;
    st = store.for_each("SELECT habit_id, date, state FROM habit_marks ORDER BY habit_id, date", [&](const Statement& r) {
        const std::string_view date = r.text_view(1), state = r.text_view(2);
        if (state == "done") {
            auto it = done_on.find(date);
            if (it == done_on.end()) it = done_on.emplace(std::string(date), 0).first;
            ++it->second;
        }
        if (state != "done" && state != "pass") return;
        auto d = date.size() == 10 ? core::parse_date(date) : std::nullopt;
        if (!d) return;
        const int64_t day = core::days_from_date(*d);
        const int64_t id = r.int64(0);
        run = run > 0 && id == habit && day == last_day + 1 ? run + 1 : 1;
        habit = id;
        last_day = day;
        c.longest_habit_run = std::max(c.longest_habit_run, run);
    });
    if (!st) return st;
    for (const auto& [date, done] : done_on) {
        const auto existing = std::upper_bound(created.begin(), created.end(), date) - created.begin();
        if (done == existing) ++c.all_habits_days;
    }
    return {};
}

}  // namespace

Result<LifetimeCounts> read_lifetime_counts(Store& store, int32_t zone_offset) {
    LifetimeCounts c;
    Reader r{store, {}, {}};
    const std::string focus(kCompletedFocus);
    r.one(c.focus_secs, kFocusSecs);
    r.one(c.clean_days, kCleanDays);
    r.one(c.most_focus_on_one_task,
          "SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM segments WHERE " + focus +
              " AND task_id IS NOT NULL GROUP BY task_id)");
    r.one(c.perfect_days, kPerfectDays);
    r.one(c.completed_focus, "SELECT count(*) FROM segments WHERE " + focus);
    if (r.error) return fail(std::move(*r.error));
    if (Status st = read_habit_runs(store, zone_offset, c); !st) return fail(std::move(st.error()));
    r.one(c.tasks_done, "SELECT count(*) FROM tasks WHERE status = 'done'");
    r.one(c.best_day_focus, kBestDayFocus);
    r.one(c.bets_won, kBetsWon);
    if (r.error) return fail(std::move(*r.error));
    if (Status st = read_segment_times(store, zone_offset, c); !st) return fail(std::move(st.error()));
    r.one(c.tokens_earned, kTokensEarned);
    r.one(c.tokens_spent, "SELECT -coalesce(sum(delta), 0) FROM token_ledger WHERE delta < 0");
    r.one(c.quests_done, kQuestsDone);
    r.one(c.long_breaks, "SELECT count(*) FROM segments WHERE kind = 'break_long' AND outcome = 'completed'");
    r.one(c.thoughts_triaged, "SELECT count(*) FROM notes WHERE origin = 'parked' AND triaged_at IS NOT NULL");
    if (r.error) return fail(std::move(*r.error));
    return c;
}

Status read_day_moved_counts(Store& store, LifetimeCounts& c) {
    Reader r{store, {}, {}};
    r.one(c.focus_secs, kFocusSecs);
    r.one(c.clean_days, kCleanDays);
    r.one(c.perfect_days, kPerfectDays);
    r.one(c.best_day_focus, kBestDayFocus);
    r.one(c.bets_won, kBetsWon);
    r.one(c.tokens_earned, kTokensEarned);
    r.one(c.quests_done, kQuestsDone);
    if (r.error) return fail(std::move(*r.error));
    return {};
}

Result<std::vector<FocusRunRow>> focus_run_rows(Store& store, int32_t zone_offset,
                                                std::optional<std::pair<core::UtcTime, core::UtcTime>> window) {
    // The times are read as text and their dates worked out here: SQLite's date functions cost
    // more than the rest of the read over a long history. Within a device the rows are put in
    // order of the instant each start reads as (a start written with an offset sorts apart from
    // the rest as text), unreadable starts first.
    std::string sql = "SELECT kind, outcome, device_id, started_at, ended_at FROM segments";
    if (window) sql += " WHERE started_at >= ?1 AND started_at < ?2";
    sql += " ORDER BY device_id, started_at";  // read from idx_segments_device_started
    std::vector<FocusRunRow> rows;
    rows.reserve(4096);
    std::map<std::string, uint32_t, std::less<>> devices;
    auto secs = [](const Statement& r, int col) -> std::optional<int64_t> {
        if (r.is_null(col)) return std::nullopt;
        auto t = core::parse_utc(r.text_view(col));
        if (!t) return std::nullopt;
        return t->secs;
    };
    auto on_row = [&](const Statement& r) {
        FocusRunRow row;
        row.focus = r.text_view(0) == "focus";
        const std::string_view outcome = r.text_view(1);
        row.completed = outcome == "completed";
        row.interrupted = outcome == "aborted" || outcome == "system_sleep";
        const std::string_view device = r.is_null(2) ? std::string_view() : r.text_view(2);
        auto known = devices.find(device);
        if (known == devices.end())
            known = devices.emplace(std::string(device), static_cast<uint32_t>(devices.size())).first;
        row.device = known->second;
        row.started = secs(r, 3);
        row.ended = secs(r, 4);
        if (row.started) {
            const int64_t local = *row.started + zone_offset;
            row.local_day = local / 86400 - (local % 86400 < 0 ? 1 : 0);
        }
        rows.push_back(row);
    };
    Status st = window ? store.for_each(sql, on_row, utc_text(window->first), utc_text(window->second))
                       : store.for_each(sql, on_row);
    if (!st) return fail(std::move(st.error()));
    auto by_device_then_start = [](const FocusRunRow& a, const FocusRunRow& b) {
        return a.device != b.device ? a.device < b.device : a.started < b.started;
    };
    if (!std::is_sorted(rows.begin(), rows.end(), by_device_then_start))
        std::stable_sort(rows.begin(), rows.end(), by_device_then_start);
    return rows;
}

Result<bool> completed_focus_past_end(Store& store, core::UtcTime from, core::UtcTime to) {
    auto n = query_int(store,
                       "SELECT EXISTS (SELECT 1 FROM segments WHERE kind = 'focus' AND outcome = 'completed' AND "
                       "started_at >= ?1 AND started_at < ?2 AND ended_at >= ?2)",
                       utc_text(from), utc_text(to));
    if (!n) return fail(std::move(n.error()));
    return *n != 0;
}

Result<QuestDayFacts> quest_day_facts(Store& store, core::UtcTime from, core::UtcTime to, std::string_view modifier) {
    QuestDayFacts f;
    const std::string a = utc_text(from), b = utc_text(to);
    auto ids = store.query_rows<int64_t>(
        "SELECT id FROM tasks WHERE completed_at >= ?1 AND completed_at < ?2 ORDER BY id", a, b);
    if (!ids) return fail(std::move(ids.error()));
    for (auto& [id] : *ids) f.completed_task_ids.push_back(id);
    const std::string focus(kCompletedFocus);
    struct Q {
        int64_t* out;
        std::string sql;
    };
    auto morning = morning_focus_between(store, a, b, modifier);
    if (!morning) return fail(std::move(morning.error()));
    f.morning_focus = *morning;
    const Q queries[] = {
        {&f.completed_focus,
         "SELECT count(*) FROM segments WHERE " + focus + " AND started_at >= ?1 AND started_at < ?2"},
        {&f.violations, "SELECT count(*) FROM violations WHERE ts >= ?1 AND ts < ?2"},
        {&f.skipped_breaks, "SELECT count(*) FROM segments WHERE kind LIKE 'break%' AND outcome = 'skipped' AND "
                            "started_at >= ?1 AND started_at < ?2"},
        {&f.parked_in_focus, "SELECT count(*) FROM notes WHERE origin = 'parked' AND in_focus = 1 AND "
                             "created_at >= ?1 AND created_at < ?2"},
        {&f.breathed_breaks, "SELECT count(*) FROM meditation_sessions WHERE outcome = 'completed' AND "
                             "context = 'break' AND ended_at >= ?1 AND ended_at < ?2"},
    };
    for (const Q& q : queries) {
        auto v = query_int(store, q.sql, a, b);
        if (!v) return fail(std::move(v.error()));
        *q.out = *v;
    }
    return f;
}

Result<int64_t> target_violations_between(Store& store, std::string_view target, core::UtcTime from, core::UtcTime to) {
    return query_int(store, "SELECT count(*) FROM violations WHERE target = ?1 AND ts >= ?2 AND ts < ?3", target,
                     utc_text(from), utc_text(to));
}

Result<QuestPickCounts> quest_pick_counts(Store& store, core::UtcTime from, core::UtcTime to, core::UtcTime now,
                                          std::string_view modifier) {
    QuestPickCounts c;
    const std::string a = utc_text(from), b = utc_text(to);
    const std::string focus(kCompletedFocus);
    auto morning = morning_focus_between(store, a, b, modifier);
    if (!morning) return fail(std::move(morning.error()));
    c.morning_focus = *morning;
    auto all = query_int(store, "SELECT count(*) FROM segments WHERE " + focus + " AND started_at >= ?1 AND started_at < ?2",
                         a, b);
    if (!all) return fail(std::move(all.error()));
    c.completed_focus = *all;
    if (auto top = store.query_value<std::string>(
            "SELECT target FROM violations WHERE ts >= ?1 AND ts < ?2 GROUP BY target ORDER BY count(*) DESC LIMIT 1",
            a, b);
        top && *top)
        c.top_violation_target = std::move(**top);
    if (auto oldest = store.query_row<int64_t, int64_t>(
            "SELECT id, CAST(julianday(?1) - julianday(created_at) AS INTEGER) FROM tasks WHERE status = 'open' "
            "ORDER BY created_at LIMIT 1",
            utc_text(now));
        oldest && *oldest)
        c.oldest_open_task = std::pair(std::get<0>(**oldest), std::max<int64_t>(0, std::get<1>(**oldest)));
    auto parked = store.query_value<double>(
        "SELECT CAST(count(*) AS REAL) FROM notes WHERE origin = 'parked' AND created_at >= ?1 AND created_at < ?2", a, b);
    if (!parked) return fail(std::move(parked.error()));
    c.parked_thoughts = parked->value_or(0);
    auto breathing = store.query_value<double>(
        "SELECT CAST(count(*) AS REAL) FROM meditation_sessions WHERE outcome = 'completed' AND ended_at >= ?1 AND "
        "ended_at < ?2",
        a, b);
    if (!breathing) return fail(std::move(breathing.error()));
    c.breathing_sessions = breathing->value_or(0);
    return c;
}

}  // namespace orvane::storage
