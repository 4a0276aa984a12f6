#include "storage/tasks_repo.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/date.hpp"
#include "storage/ids.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

namespace {

// The done count and the worked sum of the task `tasks.id`, as columns of the task query.
std::string focus_columns() {
    return fmt::format(
        "(SELECT count(*) FROM segments s WHERE s.task_id = tasks.id AND s.kind = 'focus' AND s.outcome = 'completed'),"
        " (SELECT coalesce(sum({}), 0) FROM segments s WHERE s.task_id = tasks.id AND s.kind = 'focus'"
        " AND s.outcome IN ('completed', 'manual_completed'))",
        worked_secs_sql("s"));
}

StorageError out_of_range(std::string_view column) {
    return StorageError::sqlite(20 /* SQLITE_MISMATCH */, fmt::format("{} out of range", column));
}

Result<uint32_t> read_u32(const Statement& s, int col, std::string_view column) {
    const int64_t v = s.int64(col);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return fail(out_of_range(column));
    return static_cast<uint32_t>(v);
}

Result<std::optional<uint32_t>> read_optional_u32(const Statement& s, int col, std::string_view column) {
    if (s.is_null(col)) return std::optional<uint32_t>{};
    auto v = read_u32(s, col, column);
    if (!v) return fail(std::move(v.error()));
    return std::optional<uint32_t>{*v};
}

uint64_t read_focus_secs(const Statement& s, int col) {
    const int64_t v = s.int64(col);
    return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// Steps handed to the listed tasks they belong to, in the order the statement gives them.
template <class T>
Status attach_steps_from(Store& store, std::vector<T>& tasks, const std::string& sql) {
    std::unordered_map<int64_t, size_t> index;
    index.reserve(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) index.emplace(tasks[i].id, i);
    return store.for_each(sql, [&](const Statement& s) {
        auto it = index.find(s.get<int64_t>(0));
        if (it != index.end()) tasks[it->second].steps.push_back(TaskStep{s.get<int64_t>(1), s.text(2), s.get<bool>(3)});
    });
}

// One query for the steps of a short list of tasks; ids go into the text as formatted integers.
template <class T>
Status attach_steps(Store& store, std::vector<T>& tasks) {
    if (tasks.empty()) return {};
    std::string ids;
    for (const auto& t : tasks) {
        if (!ids.empty()) ids += ',';
        ids += fmt::format("{}", t.id);
    }
    return attach_steps_from(
        store, tasks,
        fmt::format(
            "SELECT task_id, id, title, done FROM task_steps WHERE task_id IN ({}) ORDER BY task_id, position, created_at, id",
            ids));
}

std::optional<std::string> utc_text(std::optional<core::UtcTime> t) {
    if (!t) return std::nullopt;
    return core::format_utc(*t);
}

}  // namespace

const std::string& open_tasks_sql() {
    // The open list in one pass over the ordering index, each task's two focus sums read from
    // the covering segment index made at open: a few index rows per task, no table row, no sort.
    static const std::string sql = fmt::format(
        "SELECT id, list_id, title, notes, estimate_pomodoros, status, priority, due_date, {}, position, remind_at,"
        " reminded_at, created_at FROM tasks WHERE status = 'open' ORDER BY position, created_at DESC, id DESC",
        focus_columns());
    return sql;
}

Result<std::vector<Task>> list_open_tasks(Store& store) {
    const std::string& sql = open_tasks_sql();
    std::vector<Task> tasks;
    auto st = store.for_each(sql, [&](const Statement& s) -> Status {
        Task t;
        t.id = s.get<int64_t>(0);
        t.list_id = s.get<std::optional<int64_t>>(1);
        t.title = s.text(2);
        t.notes = s.text(3);
        auto estimate = read_optional_u32(s, 4, "estimate_pomodoros");
        if (!estimate) return fail(std::move(estimate.error()));
        t.estimate_pomodoros = *estimate;
        t.status = s.text(5);
        t.priority = s.text(6);
        t.due_date = s.get<std::optional<std::string>>(7);
        auto done = read_u32(s, 8, "done_pomodoros");
        if (!done) return fail(std::move(done.error()));
        t.done_pomodoros = *done;
        t.focus_secs = read_focus_secs(s, 9);
        t.position = s.get<int64_t>(10);
        t.remind_at = s.get<std::optional<std::string>>(11);
        t.reminded_at = s.get<std::optional<std::string>>(12);
        t.created_at = s.text(13);
        tasks.push_back(std::move(t));
        return {};
    });
    if (!st) return fail(std::move(st.error()));
    if (tasks.empty()) return tasks;
    if (auto steps = attach_steps_from(store, tasks, std::string(kOpenTaskStepsSql)); !steps)
        return fail(std::move(steps.error()));
    return tasks;
}

namespace {

// The seconds of the day of a stamp in the form the program writes, "YYYY-MM-DDTHH:MM:SSZ",
// its date not looked at; nullopt for a time that is not one.
std::optional<int> plain_time_of_day(const unsigned char* s) {
    if (s[13] != ':' || s[16] != ':' || s[19] != 'Z') return std::nullopt;
    // Digits are checked together: any byte outside '0'..'9' wraps above 9.
    unsigned bad = 0;
    auto two = [&](int at) {
        const unsigned a = s[at] - 48u, b = s[at + 1] - 48u;
        bad |= (a > 9) | (b > 9);
        return static_cast<int>(a * 10 + b);
    };
    const int hour = two(11), minute = two(14), second = two(17);
    if (bad || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return hour * 3600 + minute * 60 + second;
}

// The seconds since the epoch of a stamp in that form with a real date and time, exactly as
// SQLite's unixepoch() reads it; nullopt for any other text, which is left to SQLite itself.
std::optional<int64_t> plain_stamp_secs(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T') return std::nullopt;
    const auto time = plain_time_of_day(s);
    if (!time) return std::nullopt;
    unsigned bad = 0;
    auto two = [&](int at) {
        const unsigned a = s[at] - 48u, b = s[at + 1] - 48u;
        bad |= (a > 9) | (b > 9);
        return static_cast<int>(a * 10 + b);
    };
    const int year = two(0) * 100 + two(2), month = two(5), day = two(8);
    if (bad || year < 1 || !core::is_valid_date(year, month, day)) return std::nullopt;
    const int64_t days = core::days_from_date(core::Date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)});
    return days * 86400 + *time;
}

// unixepoch(end) - unixepoch(start) for two stamps in the program's own form; nullopt when
// either is in another. A segment mostly ends on the day it started, whose date is then read once.
std::optional<int64_t> plain_span_secs(std::string_view start, std::string_view end) {
    const auto from = plain_stamp_secs(start);
    if (!from) return std::nullopt;
    if (end.size() == 20 && std::memcmp(start.data(), end.data(), 11) == 0) {
        const auto a = plain_time_of_day(reinterpret_cast<const unsigned char*>(start.data()));
        const auto b = plain_time_of_day(reinterpret_cast<const unsigned char*>(end.data()));
        if (!b) return std::nullopt;
        return int64_t{*b} - *a;
    }
    const auto to = plain_stamp_secs(end);
    if (!to) return std::nullopt;
    return *to - *from;
}

// The place of the first row of `task` in rows ordered by task_id (rows.size() past them all):
// a binary search whose steps choose without a branch, as the open list's order gives no pattern
// to predict.
template <class Row>
size_t first_of_task(const std::vector<Row>& rows, int64_t task) {
    if (rows.empty()) return 0;
    const Row* base = rows.data();
    size_t n = rows.size();
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half - 1].task_id < task ? base + half : base;
        n -= half;
    }
    return static_cast<size_t>(base - rows.data()) + (base->task_id < task ? 1 : 0);
}

struct FocusSums {
    int64_t task_id;
    int64_t done;
    int64_t secs;
};

// Every task's done count and worked sum as one grouped statement: the form the pass below must
// equal, and what answers for it when a sum leaves 64 bits (SQLite's own error then).
const std::string& grouped_focus_sums_sql() {
    static const std::string sql = fmt::format(
        "SELECT s.task_id, count(*) FILTER (WHERE s.outcome = 'completed'), coalesce(sum({}), 0)"
        " FROM segments s INDEXED BY idx_segments_task_focus WHERE s.task_id IS NOT NULL AND s.kind = 'focus'"
        " AND s.outcome IN ('completed', 'manual_completed') GROUP BY s.task_id ORDER BY s.task_id",
        worked_secs_sql("s"));
    return sql;
}

// Two lists of sums in task order as one.
std::vector<FocusSums> merged_sums(const std::vector<FocusSums>& a, const std::vector<FocusSums>& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    std::vector<FocusSums> merged;
    merged.reserve(a.size() + b.size());
    auto x = a.begin(), y = b.begin();
    while (x != a.end() || y != b.end()) {
        if (y == b.end() || (x != a.end() && x->task_id < y->task_id)) {
            merged.push_back(*x++);
        } else if (x == a.end() || y->task_id < x->task_id) {
            merged.push_back(*y++);
        } else {
            merged.push_back(FocusSums{x->task_id, x->done + y->done, x->secs + y->secs});
            ++x, ++y;
        }
    }
    return merged;
}

// The same sums added up here from the segment rows, in task order. SQLite grouping them costs
// more than handing the rows over. Three passes, merged: the rows with their own figure and the
// rows without, neither open-ended, each from a partial index of exactly those rows, tested for
// nothing row by row; a row without a figure is worth the span between its stamps, read here
// without unixepoch() when they are in the program's own form (by SQLite when not). The few
// open-ended rows keep the whole SQL expression, over the open-ended rows' own index.
Result<std::vector<FocusSums>> read_focus_sums(Store& store) {
    static constexpr std::string_view kRows =
        " WHERE s.task_id IS NOT NULL AND s.kind = 'focus' AND s.outcome IN ('completed', 'manual_completed')";
    static const std::string worked_sql = fmt::format(
        "SELECT s.task_id, s.outcome, s.worked_secs FROM segments s INDEXED BY idx_segments_task_worked"
        "{} AND s.mode <> 'open_ended' AND s.worked_secs IS NOT NULL ORDER BY s.task_id",
        kRows);
    static const std::string unworked_sql = fmt::format(
        "SELECT s.task_id, s.outcome, s.started_at, s.ended_at FROM segments s"
        " INDEXED BY idx_segments_task_unworked{} AND s.mode <> 'open_ended' AND s.worked_secs IS NULL"
        " ORDER BY s.task_id",
        kRows);
    static const std::string open_ended_sql = fmt::format(
        "SELECT s.task_id, s.outcome = 'completed', {} FROM segments s INDEXED BY idx_segments_unplanned_range"
        "{} AND s.mode = 'open_ended' ORDER BY s.task_id",
        worked_secs_sql("s"), kRows);
    // SQLite fails a sum that leaves 64 bits on the way, which depends on the order it adds in;
    // no order can when the magnitudes together stay inside, and otherwise the grouped statement
    // answers for itself.
    unsigned __int128 magnitude = 0;
    auto add = [&](std::vector<FocusSums>& into, int64_t task, int64_t done, std::optional<int64_t> worked) {
        if (into.empty() || into.back().task_id != task) into.push_back(FocusSums{task, 0, 0});
        into.back().done += done;
        if (worked) {
            // Added as unsigned, which wraps where signed would be undefined: a sum that wrapped is
            // never used, as the magnitude below then sends the list to the grouped statement.
            into.back().secs = static_cast<int64_t>(static_cast<uint64_t>(into.back().secs) + static_cast<uint64_t>(*worked));
            magnitude += *worked < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(*worked))
                                     : static_cast<unsigned __int128>(*worked);
        }
    };
    // The outcome is one of the two the indexes hold; telling them apart here costs less than a
    // comparison in the statement.
    auto completed = [](sqlite3_stmt* h) -> int64_t {
        const unsigned char* text = sqlite3_column_text(h, 1);
        return text && sqlite3_column_bytes(h, 1) == 9 && std::memcmp(text, "completed", 9) == 0;
    };
    std::vector<FocusSums> worked, unworked, open_ended;
    auto read_worked = store.for_each(worked_sql, [&](const Statement& r) {
        sqlite3_stmt* h = r.handle();
        add(worked, sqlite3_column_int64(h, 0), completed(h), sqlite3_column_int64(h, 2));
    });
    if (!read_worked) return fail(std::move(read_worked.error()));
    std::optional<Statement> span;  // unixepoch() of the stamps the plain reading declines
    auto read_unworked = store.for_each(unworked_sql, [&](const Statement& r) -> Status {
        sqlite3_stmt* h = r.handle();
        auto text = [&](int col) {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(h, col)),
                                    static_cast<size_t>(sqlite3_column_bytes(h, col)));
        };
        const std::string_view start = text(2), end = text(3);
        std::optional<int64_t> secs = plain_span_secs(start, end);
        if (!secs) {
            if (!span) {
                auto st = store.prepare("SELECT unixepoch(?2) - unixepoch(?1)");
                if (!st) return fail(std::move(st.error()));
                span.emplace(std::move(*st));
            }
            span->reset();
            if (auto bound = span->bind_all(start, end); !bound) return bound;
            auto row = span->step();
            if (!row) return fail(std::move(row.error()));
            if (!span->is_null(0)) secs = span->int64(0);
        }
        add(unworked, sqlite3_column_int64(h, 0), completed(h), secs);
        return {};
    });
    if (!read_unworked) return fail(std::move(read_unworked.error()));
    auto read_open = store.for_each(open_ended_sql, [&](const Statement& r) {
        add(open_ended, r.int64(0), r.int64(1), r.is_null(2) ? std::nullopt : std::optional<int64_t>(r.int64(2)));
    });
    if (!read_open) return fail(std::move(read_open.error()));
    if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) {
        std::vector<FocusSums> sums;
        auto grouped = store.for_each(grouped_focus_sums_sql(), [&](const Statement& s) {
            sums.push_back(FocusSums{s.int64(0), s.int64(1), s.int64(2)});
        });
        if (!grouped) return fail(std::move(grouped.error()));
        return sums;
    }
    return merged_sums(merged_sums(worked, unworked), open_ended);
}

}  // namespace

Status for_each_open_task(Store& store, const std::function<void(const OpenTaskView&)>& on_task) {
    // Every task's done count and worked sum, in task order; the open tasks find theirs by a
    // binary search. Rows of tasks no longer open are summed too: cheaper than a lookup per open
    // task while the indexes are read in order.
    auto read_sums = read_focus_sums(store);
    if (!read_sums) return fail(std::move(read_sums.error()));
    const std::vector<FocusSums>& sums = *read_sums;

    // The steps of open tasks only (a long-used profile holds many more of done ones), put in the
    // list-building order here (task, position, creation text as SQLite compares it, id) rather
    // than by SQLite's sorter; their texts in one buffer.
    struct StepAt {
        int64_t task_id;
        int64_t position;
        int64_t id;
        size_t title_at;
        size_t title_size;
        size_t created_at;
        size_t created_size;
        bool done;
    };
    std::vector<StepAt> step_rows;
    std::string texts;
    auto read_steps = store.for_each(
        "SELECT st.task_id, st.position, st.id, st.title, st.created_at, st.done FROM task_steps st"
        " JOIN tasks t ON t.id = st.task_id WHERE t.status = 'open'",
        [&](const Statement& s) {
            sqlite3_stmt* h = s.handle();
            const std::string_view title = s.text_view(3), created = s.text_view(4);
            step_rows.push_back(StepAt{sqlite3_column_int64(h, 0), sqlite3_column_int64(h, 1), sqlite3_column_int64(h, 2),
                                       texts.size(), title.size(), texts.size() + title.size(), created.size(),
                                       sqlite3_column_int64(h, 5) != 0});
            texts += title;
            texts += created;
        });
    if (!read_steps) return read_steps;
    const std::string_view all_texts = texts;
    // std::string_view compares as memcmp and then by length, as SQLite's BINARY collation does.
    std::sort(step_rows.begin(), step_rows.end(), [&](const StepAt& x, const StepAt& y) {
        if (x.task_id != y.task_id) return x.task_id < y.task_id;
        if (x.position != y.position) return x.position < y.position;
        const std::string_view cx = all_texts.substr(x.created_at, x.created_size),
                               cy = all_texts.substr(y.created_at, y.created_size);
        if (cx != cy) return cx < cy;
        return x.id < y.id;
    });
    std::vector<OpenTaskView::Step> steps;
    steps.reserve(step_rows.size());
    for (const auto& r : step_rows)
        steps.push_back(OpenTaskView::Step{r.id, all_texts.substr(r.title_at, r.title_size), r.done});

    // The columns read straight from the statement: a text column's pointer is null exactly
    // when its value is, so a nullable text takes two calls, not three. The status is the one
    // the statement asks for.
    auto text_of = [](sqlite3_stmt* h, int col) -> std::optional<std::string_view> {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, col));
        if (!p) return std::nullopt;
        return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(h, col)));
    };
    auto int_of = [](sqlite3_stmt* h, int col) -> std::optional<int64_t> {
        if (sqlite3_column_type(h, col) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(h, col);
    };
    static const std::string tasks_sql =
        "SELECT id, list_id, title, notes, estimate_pomodoros, priority, due_date, position, remind_at,"
        " reminded_at, created_at FROM tasks WHERE status = 'open' ORDER BY position, created_at DESC, id DESC";
    OpenTaskView t;
    t.status = "open";
    return store.for_each(tasks_sql, [&](const Statement& s) -> Status {
        sqlite3_stmt* h = s.handle();
        t.id = sqlite3_column_int64(h, 0);
        t.list_id = int_of(h, 1);
        t.title = text_of(h, 2).value_or(std::string_view());
        t.notes = text_of(h, 3).value_or(std::string_view());
        const std::optional<int64_t> estimate = int_of(h, 4);
        if (estimate && (*estimate < 0 || *estimate > std::numeric_limits<uint32_t>::max()))
            return fail(out_of_range("estimate_pomodoros"));
        t.estimate_pomodoros = estimate ? std::optional<uint32_t>(static_cast<uint32_t>(*estimate)) : std::nullopt;
        t.priority = text_of(h, 5).value_or(std::string_view());
        t.due_date = text_of(h, 6);
        t.position = sqlite3_column_int64(h, 7);
        t.remind_at = text_of(h, 8);
        t.reminded_at = text_of(h, 9);
        t.created_at = text_of(h, 10).value_or(std::string_view());
        const auto sum = sums.begin() + static_cast<ptrdiff_t>(first_of_task(sums, t.id));
        const bool summed = sum != sums.end() && sum->task_id == t.id;
        const int64_t done = summed ? sum->done : 0;
        if (done < 0 || done > std::numeric_limits<uint32_t>::max()) return fail(out_of_range("done_pomodoros"));
        t.done_pomodoros = static_cast<uint32_t>(done);
        t.focus_secs = summed && sum->secs > 0 ? static_cast<uint64_t>(sum->secs) : 0;
        const auto first = step_rows.begin() + static_cast<ptrdiff_t>(first_of_task(step_rows, t.id));
        auto last = first;
        while (last != step_rows.end() && last->task_id == t.id) ++last;
        t.steps = std::span<const OpenTaskView::Step>(steps).subspan(static_cast<size_t>(first - step_rows.begin()),
                                                                      static_cast<size_t>(last - first));
        on_task(t);
        return {};
    });
}

Result<std::vector<DoneTask>> list_done_tasks(Store& store, uint32_t limit) {
    const std::string sql = fmt::format(
        "SELECT id, title, estimate_pomodoros, completed_at, priority, due_date, {}, list_id, notes, created_at"
        " FROM tasks WHERE status = 'done' AND completed_at IS NOT NULL ORDER BY completed_at DESC LIMIT ?1",
        focus_columns());
    std::vector<DoneTask> tasks;
    auto st = store.for_each(
        sql,
        [&](const Statement& s) -> Status {
            DoneTask t;
            t.id = s.get<int64_t>(0);
            t.title = s.text(1);
            auto estimate = read_optional_u32(s, 2, "estimate_pomodoros");
            if (!estimate) return fail(std::move(estimate.error()));
            t.estimate_pomodoros = *estimate;
            t.completed_at = s.text(3);
            t.priority = s.text(4);
            t.due_date = s.get<std::optional<std::string>>(5);
            auto done = read_u32(s, 6, "done_pomodoros");
            if (!done) return fail(std::move(done.error()));
            t.done_pomodoros = *done;
            t.focus_secs = read_focus_secs(s, 7);
            t.list_id = s.get<std::optional<int64_t>>(8);
            t.notes = s.text(9);
            t.created_at = s.text(10);
            tasks.push_back(std::move(t));
            return {};
        },
        limit);
    if (!st) return fail(std::move(st.error()));
    if (auto steps = attach_steps(store, tasks); !steps) return fail(std::move(steps.error()));
    return tasks;
}

Result<int64_t> insert_task(Store& store, std::string_view title, std::optional<int64_t> list_id,
                            std::optional<uint32_t> estimate, std::string_view priority,
                            std::optional<std::string_view> due_date, core::UtcTime now) {
    auto row = allocate_row(store, "tasks");
    if (!row) return fail(std::move(row.error()));
    auto r = store.execute(
        "INSERT INTO tasks (id, device_id, list_id, title, estimate_pomodoros, priority, due_date, created_at, position)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
        " (SELECT coalesce(min(position), 0) - 1 FROM tasks WHERE status = 'open'))",
        row->id, row->device_id, list_id, title, estimate, priority, due_date, core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return row->id;
}

Result<int64_t> set_task_title(Store& store, int64_t id, std::string_view title) {
    return store.execute("UPDATE tasks SET title = ?2 WHERE id = ?1", id, title);
}

Result<int64_t> set_task_notes(Store& store, int64_t id, std::string_view notes) {
    return store.execute("UPDATE tasks SET notes = ?2 WHERE id = ?1", id, notes);
}

Result<int64_t> set_task_list(Store& store, int64_t id, std::optional<int64_t> list_id) {
    return store.execute("UPDATE tasks SET list_id = ?2 WHERE id = ?1", id, list_id);
}

Result<int64_t> set_task_due_date(Store& store, int64_t id, std::optional<std::string_view> due_date) {
    return store.execute("UPDATE tasks SET due_date = ?2 WHERE id = ?1", id, due_date);
}

Result<int64_t> set_task_estimate(Store& store, int64_t id, std::optional<uint32_t> estimate) {
    return store.execute("UPDATE tasks SET estimate_pomodoros = ?2 WHERE id = ?1", id, estimate);
}

Result<int64_t> set_task_priority(Store& store, int64_t id, std::string_view priority) {
    return store.execute("UPDATE tasks SET priority = ?2 WHERE id = ?1", id, priority);
}

Result<int64_t> complete_task(Store& store, int64_t id, core::UtcTime at) {
    return store.execute("UPDATE tasks SET status = 'done', completed_at = ?2 WHERE id = ?1", id, core::format_utc(at));
}

Result<int64_t> reopen_task(Store& store, int64_t id) {
    return store.execute("UPDATE tasks SET status = 'open', completed_at = NULL WHERE id = ?1", id);
}

Result<int64_t> delete_task(Store& store, int64_t id) { return store.execute("DELETE FROM tasks WHERE id = ?1", id); }

Result<bool> task_exists(Store& store, int64_t id) {
    auto r = store.query_value<bool>("SELECT EXISTS(SELECT 1 FROM tasks WHERE id = ?1)", id);
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

Result<int64_t> query_open_task_count(Store& store, int64_t id) {
    auto r = store.query_value<int64_t>("SELECT count(*) FROM tasks WHERE id = ?1 AND status = 'open'", id);
    if (!r) return fail(std::move(r.error()));
    return r->value_or(0);
}

Result<std::optional<TaskForNote>> query_task_for_note(Store& store, int64_t id) {
    auto r = store.query_row<std::string, std::string, std::optional<int64_t>>(
        "SELECT title, notes, list_id FROM tasks WHERE id = ?1", id);
    if (!r) return fail(std::move(r.error()));
    if (!*r) return std::optional<TaskForNote>{};
    auto& [title, notes, list_id] = **r;
    return std::optional<TaskForNote>(TaskForNote{std::move(title), std::move(notes), list_id});
}

Result<std::optional<std::string>> open_task_due_date(Store& store, int64_t id) {
    auto r = store.query_value<std::optional<std::string>>(
        "SELECT due_date FROM tasks WHERE id = ?1 AND status = 'open'", id);
    if (!r) return fail(std::move(r.error()));
    if (!*r) return std::optional<std::string>{};
    return **r;
}

Result<bool> any_open_task_due_by(Store& store, std::string_view date) {
    auto r = store.query_value<bool>(
        "SELECT EXISTS(SELECT 1 FROM tasks WHERE status = 'open' AND due_date IS NOT NULL AND due_date <= ?1)", date);
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

Status reorder_open_tasks(Store& store, std::span<const int64_t> ids) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    auto rows = store.query_rows<int64_t, int64_t>(
        "SELECT id, position FROM tasks WHERE status = 'open' ORDER BY position, created_at DESC, id DESC");
    if (!rows) return fail(std::move(rows.error()));

    std::unordered_set<int64_t> open;
    for (const auto& [id, position] : *rows) open.insert(id);
    std::vector<int64_t> requested;
    std::unordered_set<int64_t> seen;
    for (int64_t id : ids)
        if (open.contains(id) && seen.insert(id).second) requested.push_back(id);

    // The named tasks fill the places they held, in the order given; the rest stay put.
    std::unordered_map<int64_t, int64_t> old_position;
    size_t next = 0;
    std::vector<int64_t> order;
    order.reserve(rows->size());
    for (const auto& [id, position] : *rows) {
        old_position.emplace(id, position);
        order.push_back(seen.contains(id) ? requested[next++] : id);
    }
    auto update = store.prepare("UPDATE tasks SET position = ?2 WHERE id = ?1");
    if (!update) return fail(std::move(update.error()));
    for (size_t i = 0; i < order.size(); ++i) {
        const auto position = static_cast<int64_t>(i);
        if (old_position[order[i]] == position) continue;
        update->reset();
        if (auto st = update->bind_all(order[i], position); !st) return st;
        if (auto st = update->run(); !st) return st;
    }
    return tx->commit();
}

Result<int64_t> set_task_reminder(Store& store, int64_t id, std::optional<core::UtcTime> at) {
    return store.execute("UPDATE tasks SET remind_at = ?2, reminded_at = NULL WHERE id = ?1", id, utc_text(at));
}

Result<std::vector<DueReminder>> due_task_reminders(Store& store, core::UtcTime now) {
    std::vector<DueReminder> out;
    auto st = store.for_each(
        // The unary plus keeps the planner on the reminder index rather than the status one.
        "SELECT id, title, notes, remind_at FROM tasks WHERE +status = 'open' AND reminded_at IS NULL"
        " AND remind_at IS NOT NULL AND remind_at <= ?1 ORDER BY remind_at, id",
        [&](const Statement& s) { out.push_back(DueReminder{s.get<int64_t>(0), s.text(1), s.text(2), s.text(3)}); },
        core::format_utc(now));
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<int64_t> mark_task_reminded(Store& store, int64_t id, core::UtcTime at) {
    return store.execute("UPDATE tasks SET reminded_at = ?2 WHERE id = ?1", id, core::format_utc(at));
}

}  // namespace orvane::storage
