#include "storage/tasks_repo.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/date.hpp"
#include "storage/ids.hpp"
#include "storage/list_indexes.hpp"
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
template <class T, class... Args>
Status attach_steps_from(Store& store, std::vector<T>& tasks, std::string_view sql, const Args&... args) {
    std::unordered_map<int64_t, size_t> index;
    index.reserve(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) index.emplace(tasks[i].id, i);
    return store.for_each(
        sql,
        [&](const Statement& s) {
            auto it = index.find(s.get<int64_t>(0));
            if (it != index.end())
                tasks[it->second].steps.push_back(TaskStep{s.get<int64_t>(1), s.text(2), s.get<bool>(3)});
        },
        args...);
}

// One query for the steps of a short list of tasks. The ids are bound as one JSON array, so the
// statement's text is the same for every list and stays one entry of the statement cache.
template <class T>
Status attach_steps(Store& store, std::vector<T>& tasks) {
    if (tasks.empty()) return {};
    std::string ids = "[";
    for (const auto& t : tasks) {
        if (ids.size() > 1) ids += ',';
        ids += fmt::format("{}", t.id);
    }
    ids += ']';
    return attach_steps_from(store, tasks,
                             "SELECT task_id, id, title, done FROM task_steps WHERE task_id IN (SELECT value FROM json_each(?1))"
                             " ORDER BY task_id, position, created_at, id",
                             ids);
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
    if (auto steps = attach_steps_from(store, tasks, kOpenTaskStepsSql); !steps)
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

// The date of a stamp in that form, checked as SQLite reads it (a real day of a year from 1 on);
// nullopt for any other.
std::optional<core::Date> plain_date(const unsigned char* s) {
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T') return std::nullopt;
    unsigned bad = 0;
    auto two = [&](int at) {
        const unsigned a = s[at] - 48u, b = s[at + 1] - 48u;
        bad |= (a > 9) | (b > 9);
        return static_cast<int>(a * 10 + b);
    };
    const int year = two(0) * 100 + two(2), month = two(5), day = two(8);
    if (bad || year < 1 || !core::is_valid_date(year, month, day)) return std::nullopt;
    return core::Date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

// The seconds since the epoch of a stamp in that form with a real date and time, exactly as
// SQLite's unixepoch() reads it; nullopt for any other text, which is left to SQLite itself.
std::optional<int64_t> plain_stamp_secs(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() != 20) return std::nullopt;
    const auto time = plain_time_of_day(s);
    if (!time) return std::nullopt;
    const auto date = plain_date(s);
    if (!date) return std::nullopt;
    return core::days_from_date(*date) * 86400 + *time;
}

// unixepoch(end) - unixepoch(start) for two stamps in the program's own form; nullopt when
// either is in another. A segment mostly ends on the day it started: the day's date is then only
// checked, once, and the two times read.
std::optional<int64_t> plain_span_secs(std::string_view start, std::string_view end) {
    const auto* a = reinterpret_cast<const unsigned char*>(start.data());
    const auto* b = reinterpret_cast<const unsigned char*>(end.data());
    auto load8 = [](const unsigned char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    // The first eleven bytes ("YYYY-MM-DDT") as two words that overlap.
    if (start.size() == 20 && end.size() == 20 && load8(a) == load8(b) && load8(a + 3) == load8(b + 3)) {
        const auto from = plain_time_of_day(a), to = plain_time_of_day(b);
        if (!from || !to || !plain_date(a)) return std::nullopt;
        return int64_t{*to} - *from;
    }
    const auto from = plain_stamp_secs(start);
    if (!from) return std::nullopt;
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

// Sums in task order, each task's rows added into its own entry as they come: in task order
// too, so each goes to the last entry. Added as unsigned, which wraps where signed would be
// undefined: a sum that wrapped is never used, as the magnitude (every figure's size, added up)
// then sends the list to the grouped statement.
struct SumsInOrder {
    std::vector<FocusSums> sums;
    unsigned __int128 magnitude = 0;

    void add(int64_t task, int64_t done, std::optional<int64_t> worked) {
        if (sums.empty() || sums.back().task_id != task) sums.push_back(FocusSums{task, 0, 0});
        sums.back().done += done;
        if (worked) {
            sums.back().secs = static_cast<int64_t>(static_cast<uint64_t>(sums.back().secs) + static_cast<uint64_t>(*worked));
            magnitude += *worked < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(*worked))
                                     : static_cast<unsigned __int128>(*worked);
        }
    }
    // The passes read their indexes in task order; rows that ever came otherwise (an unordered
    // read reversed) are put in order here rather than trusted.
    void put_in_order() {
        auto later = [](const FocusSums& a, const FocusSums& b) { return a.task_id >= b.task_id; };
        if (std::adjacent_find(sums.begin(), sums.end(), later) == sums.end()) return;
        std::stable_sort(sums.begin(), sums.end(),
                         [](const FocusSums& a, const FocusSums& b) { return a.task_id < b.task_id; });
        std::vector<FocusSums> merged;
        for (const auto& s : sums) {
            if (merged.empty() || merged.back().task_id != s.task_id) {
                merged.push_back(s);
                continue;
            }
            merged.back().done += s.done;
            merged.back().secs = static_cast<int64_t>(static_cast<uint64_t>(merged.back().secs) + static_cast<uint64_t>(s.secs));
        }
        sums = std::move(merged);
    }
};

// The list's passes hand their rows to functions rather than out as result rows: each pass's
// WHERE calls one of the functions below for every row it reads, with the pass's own rows bound
// to ?1 as a pointer; the function takes the row and is false, so nothing goes out. SQLite handing
// a row to a function costs about half of handing it out and having its columns read back.
constexpr const char* kFocusRowsPointer = "orvane_focus_rows";
constexpr const char* kStepRowsPointer = "orvane_step_rows";
constexpr const char* kOpenRowsPointer = "orvane_open_rows";

// The focus rows of the two main sums passes.
struct FocusRows {
    SumsInOrder worked, unworked;
    // Rows without a figure whose stamps are not in the program's own form, for SQLite to read.
    struct Declined {
        int64_t task_id;
        int64_t done;
        std::string start, end;
    };
    std::vector<Declined> declined;
};

// The steps of open tasks, their texts in one buffer.
struct StepRows {
    struct Row {
        int64_t task_id;
        int64_t position;
        int64_t id;
        size_t title_at;
        size_t title_size;
        size_t created_at;
        size_t created_size;
        bool done;
    };
    std::vector<Row> rows;
    std::string texts;
};

// What the open tasks' pass needs for each row, and what stops it.
struct OpenRows {
    OpenRows(const std::vector<FocusSums>& s, const std::vector<StepRows::Row>& r,
             const std::vector<OpenTaskView::Step>& st, const std::function<void(const OpenTaskView&)>& f)
        : sums(s), step_rows(r), steps(st), on_task(f) {}
    const std::vector<FocusSums>& sums;
    const std::vector<StepRows::Row>& step_rows;
    const std::vector<OpenTaskView::Step>& steps;
    const std::function<void(const OpenTaskView&)>& on_task;
    OpenTaskView task;
    // The last row's place in the list, each row checked to come after it.
    bool any = false;
    int64_t last_position = 0, last_id = 0;
    std::string last_created;
    std::optional<StorageError> error;
    std::exception_ptr thrown;
};

// The rows bound to the call's first argument. The pointer is read from its value (which
// compares its type name) at a pass's first row and kept as the argument's auxiliary data, which
// SQLite keeps for a bound argument until the statement is reset.
template <class Rows>
Rows* rows_of(sqlite3_context* ctx, int argc, int wanted, sqlite3_value** argv, const char* type) {
    if (argc == wanted) {
        if (void* kept = sqlite3_get_auxdata(ctx, 0)) return static_cast<Rows*>(kept);
        if (void* rows = sqlite3_value_pointer(argv[0], type)) {
            sqlite3_set_auxdata(ctx, 0, rows, nullptr);
            return static_cast<Rows*>(rows);
        }
    }
    sqlite3_result_error(ctx, "a pass of the open list wants its rows", -1);
    return nullptr;
}

// A text's bytes; nullopt for NULL (whose text pointer, alone of all values', is null).
std::optional<std::string_view> text_of(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v)));
}

std::optional<int64_t> int_of(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return sqlite3_value_int64(v);
}

// The outcome is one of the two the indexes hold; telling them apart here costs less than a
// comparison in the statement.
int64_t is_completed(sqlite3_value* outcome) {
    const unsigned char* text = sqlite3_value_text(outcome);
    return text && sqlite3_value_bytes(outcome) == 9 && std::memcmp(text, "completed", 9) == 0;
}

// focus_worked(rows, task_id, outcome, worked_secs)
void focus_worked(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* rows = rows_of<FocusRows>(ctx, argc, 4, argv, kFocusRowsPointer);
    if (!rows) return;
    try {
        rows->worked.add(sqlite3_value_int64(argv[1]), is_completed(argv[2]), sqlite3_value_int64(argv[3]));
    } catch (...) {
        return sqlite3_result_error_nomem(ctx);
    }
    sqlite3_result_int(ctx, 0);
}

// focus_unworked(rows, task_id, outcome, started_at, ended_at): a row without a figure is worth
// the span between its stamps, read here without unixepoch() when they are in the program's own
// form, and left to SQLite after the pass when not.
void focus_unworked(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* rows = rows_of<FocusRows>(ctx, argc, 5, argv, kFocusRowsPointer);
    if (!rows) return;
    try {
        const int64_t task = sqlite3_value_int64(argv[1]), done = is_completed(argv[2]);
        const std::string_view start = text_of(argv[3]).value_or(std::string_view()),
                               end = text_of(argv[4]).value_or(std::string_view());
        if (const std::optional<int64_t> secs = plain_span_secs(start, end))
            rows->unworked.add(task, done, *secs);
        else
            rows->declined.push_back(FocusRows::Declined{task, done, std::string(start), std::string(end)});
    } catch (...) {
        return sqlite3_result_error_nomem(ctx);
    }
    sqlite3_result_int(ctx, 0);
}

// open_step(rows, task_id, position, id, title, created_at, done)
void open_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* rows = rows_of<StepRows>(ctx, argc, 7, argv, kStepRowsPointer);
    if (!rows) return;
    try {
        const std::string_view title = text_of(argv[4]).value_or(std::string_view()),
                               created = text_of(argv[5]).value_or(std::string_view());
        const size_t at = rows->texts.size();
        rows->rows.push_back(StepRows::Row{sqlite3_value_int64(argv[1]), sqlite3_value_int64(argv[2]),
                                           sqlite3_value_int64(argv[3]), at, title.size(), at + title.size(),
                                           created.size(), sqlite3_value_int64(argv[6]) != 0});
        rows->texts += title;
        rows->texts += created;
    } catch (...) {
        return sqlite3_result_error_nomem(ctx);
    }
    sqlite3_result_int(ctx, 0);
}

// One open task, handed to the caller at once: the columns of the list's statement after `rows`,
// status left out (the one the statement asks for).
void open_task(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* rows = rows_of<OpenRows>(ctx, argc, 12, argv, kOpenRowsPointer);
    if (!rows) return;
    auto stop = [&](StorageError e) {
        rows->error = std::move(e);
        sqlite3_result_error(ctx, "the open list stopped", -1);
    };
    try {
        OpenTaskView& t = rows->task;
        t.id = sqlite3_value_int64(argv[1]);
        t.list_id = int_of(argv[2]);
        t.title = text_of(argv[3]).value_or(std::string_view());
        t.notes = text_of(argv[4]).value_or(std::string_view());
        const std::optional<int64_t> estimate = int_of(argv[5]);
        if (estimate && (*estimate < 0 || *estimate > std::numeric_limits<uint32_t>::max()))
            return stop(out_of_range("estimate_pomodoros"));
        t.estimate_pomodoros = estimate ? std::optional<uint32_t>(static_cast<uint32_t>(*estimate)) : std::nullopt;
        t.priority = text_of(argv[6]).value_or(std::string_view());
        t.due_date = text_of(argv[7]);
        t.position = sqlite3_value_int64(argv[8]);
        t.remind_at = text_of(argv[9]);
        t.reminded_at = text_of(argv[10]);
        t.created_at = text_of(argv[11]).value_or(std::string_view());
        // The statement reads the list's ordering index in its order; a row that came otherwise
        // would put the answer out of order, so it stops the list instead.
        if (rows->any && !(rows->last_position < t.position ||
                           (rows->last_position == t.position &&
                            (rows->last_created > t.created_at ||
                             (rows->last_created == t.created_at && rows->last_id > t.id)))))
            return stop(StorageError::sqlite(SQLITE_ERROR, "the open list came out of its order"));
        rows->any = true;
        rows->last_position = t.position;
        rows->last_id = t.id;
        rows->last_created.assign(t.created_at);

        const auto& sums = rows->sums;
        const auto sum = sums.begin() + static_cast<ptrdiff_t>(first_of_task(sums, t.id));
        const bool summed = sum != sums.end() && sum->task_id == t.id;
        const int64_t done = summed ? sum->done : 0;
        if (done < 0 || done > std::numeric_limits<uint32_t>::max()) return stop(out_of_range("done_pomodoros"));
        t.done_pomodoros = static_cast<uint32_t>(done);
        t.focus_secs = summed && sum->secs > 0 ? static_cast<uint64_t>(sum->secs) : 0;
        const auto& step_rows = rows->step_rows;
        const auto first = step_rows.begin() + static_cast<ptrdiff_t>(first_of_task(step_rows, t.id));
        auto last = first;
        while (last != step_rows.end() && last->task_id == t.id) ++last;
        t.steps = std::span<const OpenTaskView::Step>(rows->steps)
                      .subspan(static_cast<size_t>(first - step_rows.begin()), static_cast<size_t>(last - first));
        rows->on_task(t);
    } catch (...) {
        // Thrown again past SQLite, which is not to be unwound through.
        rows->thrown = std::current_exception();
        return sqlite3_result_error(ctx, "the open list stopped", -1);
    }
    sqlite3_result_int(ctx, 0);
}

struct PassFunction {
    const char* name;
    int args;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
};
constexpr PassFunction kPassFunctions[] = {
    {"focus_worked", 4, focus_worked},
    {"focus_unworked", 5, focus_unworked},
    {"open_step", 7, open_step},
    {"open_task", 12, open_task},  // last: a connection that has it has them all
};

Status register_pass_functions(Store& store) {
    sqlite3* db = store.handle();
    for (const PassFunction& f : kPassFunctions) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, f.call,
                                                  nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, sqlite3_errmsg(db)));
    }
    return {};
}

// Runs one pass to its end with its rows bound to ?1. A connection's first list adds the
// functions to it (adding them again would expire every statement it has compiled).
Status run_pass(Store& store, const std::string& sql, void* rows, const char* type) {
    auto st = store.prepare(sql);
    if (!st) {
        auto known = store.query_value<bool>(
            "SELECT EXISTS (SELECT 1 FROM pragma_function_list WHERE name = 'open_task')");
        if (!known) return fail(std::move(known.error()));
        if (known->value_or(false)) return fail(std::move(st.error()));
        if (auto registered = register_pass_functions(store); !registered) return registered;
        st = store.prepare(sql);
        if (!st) return fail(std::move(st.error()));
    }
    if (const int rc = sqlite3_bind_pointer(st->handle(), 1, rows, type, nullptr); rc != SQLITE_OK)
        return fail(store.error(rc));
    auto stepped = st->step();
    st->reset();  // drops the pointer before the rows go
    if (!stepped) return fail(std::move(stepped.error()));
    return {};
}

// The same sums added up here from the segment rows, in task order. SQLite grouping them costs
// more than handing the rows over. Three passes, merged: the rows with their own figure and the
// rows without, neither open-ended, each from a partial index of exactly those rows, tested for
// nothing row by row; the few open-ended rows keep the whole SQL expression, over the open-ended
// rows' own index.
Result<std::vector<FocusSums>> read_focus_sums(Store& store) {
    static constexpr std::string_view kRows =
        " WHERE s.task_id IS NOT NULL AND s.kind = 'focus' AND s.outcome IN ('completed', 'manual_completed')";
    static const std::string worked_sql = fmt::format(
        "SELECT count(*) FROM segments s INDEXED BY idx_segments_task_worked"
        "{} AND s.mode <> 'open_ended' AND s.worked_secs IS NOT NULL"
        " AND focus_worked(?1, s.task_id, s.outcome, s.worked_secs)",
        kRows);
    static const std::string unworked_sql = fmt::format(
        "SELECT count(*) FROM segments s INDEXED BY idx_segments_task_unworked"
        "{} AND s.mode <> 'open_ended' AND s.worked_secs IS NULL"
        " AND focus_unworked(?1, s.task_id, s.outcome, s.started_at, s.ended_at)",
        kRows);
    static const std::string open_ended_sql = fmt::format(
        "SELECT s.task_id, s.outcome = 'completed', {} FROM segments s INDEXED BY idx_segments_unplanned_range"
        "{} AND s.mode = 'open_ended' ORDER BY s.task_id",
        worked_secs_sql("s"), kRows);
    FocusRows rows;
    if (auto read = run_pass(store, worked_sql, &rows, kFocusRowsPointer); !read) return fail(std::move(read.error()));
    if (auto read = run_pass(store, unworked_sql, &rows, kFocusRowsPointer); !read)
        return fail(std::move(read.error()));
    // unixepoch() of the stamps the plain reading declined, in the order the pass met them.
    SumsInOrder declined;
    for (const auto& row : rows.declined) {
        auto secs = store.query_value<std::optional<int64_t>>("SELECT unixepoch(?2) - unixepoch(?1)", row.start, row.end);
        if (!secs) return fail(std::move(secs.error()));
        declined.add(row.task_id, row.done, secs->value_or(std::nullopt));
    }
    SumsInOrder open_ended;
    auto read_open = store.for_each(open_ended_sql, [&](const Statement& r) {
        open_ended.add(r.int64(0), r.int64(1), r.is_null(2) ? std::nullopt : std::optional<int64_t>(r.int64(2)));
    });
    if (!read_open) return fail(std::move(read_open.error()));
    // SQLite fails a sum that leaves 64 bits on the way, which depends on the order it adds in;
    // no order can when the magnitudes together stay inside, and otherwise the grouped statement
    // answers for itself.
    const unsigned __int128 magnitude =
        rows.worked.magnitude + rows.unworked.magnitude + declined.magnitude + open_ended.magnitude;
    if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) {
        std::vector<FocusSums> sums;
        auto grouped = store.for_each(grouped_focus_sums_sql(), [&](const Statement& s) {
            sums.push_back(FocusSums{s.int64(0), s.int64(1), s.int64(2)});
        });
        if (!grouped) return fail(std::move(grouped.error()));
        return sums;
    }
    for (SumsInOrder* part : {&rows.worked, &rows.unworked, &declined, &open_ended}) part->put_in_order();
    return merged_sums(merged_sums(merged_sums(rows.worked.sums, rows.unworked.sums), declined.sums), open_ended.sums);
}

// The open-ended rows' index, as schema script 39 makes it.
constexpr NamedIndex kOpenEndedIndex = {
    "idx_segments_unplanned_range",
    "CREATE UNIQUE INDEX idx_segments_unplanned_range ON segments(group_id, started_at, ended_at)"
    " WHERE mode = 'open_ended'"};

// Whether every index the passes name stands in the file as this version makes it. The passes
// hand rows over in the order their indexes give, so one of another definition under the same
// name would misorder the list, and a missing one fails the statement.
Result<bool> pass_indexes_stand(Store& store) {
    static const std::string sql = [] {
        std::string names = fmt::format("'{}'", kOpenEndedIndex.name);
        for (const NamedIndex& index : kOpenListIndexes) names += fmt::format(", '{}'", index.name);
        return fmt::format("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND name IN ({})", names);
    }();
    size_t standing = 0;
    auto read = store.for_each(sql, [&](const Statement& s) {
        const std::string_view name = s.text_view(0), text = s.text_view(1);
        if (name == kOpenEndedIndex.name && text == kOpenEndedIndex.sql) ++standing;
        for (const NamedIndex& index : kOpenListIndexes)
            if (name == index.name && text == index.sql) ++standing;
    });
    if (!read) return fail(std::move(read.error()));
    return standing == kOpenListIndexes.size() + 1;
}

// The open list from list_open_tasks's plain statements, handed over task by task: for a file
// whose indexes are not the passes'.
Status hand_over_listed_tasks(Store& store, const std::function<void(const OpenTaskView&)>& on_task) {
    auto tasks = list_open_tasks(store);
    if (!tasks) return fail(std::move(tasks.error()));
    std::vector<OpenTaskView::Step> steps;
    for (const Task& t : *tasks) {
        steps.clear();
        for (const TaskStep& step : t.steps) steps.push_back(OpenTaskView::Step{step.id, step.title, step.done});
        OpenTaskView v;
        v.id = t.id;
        v.list_id = t.list_id;
        v.title = t.title;
        v.notes = t.notes;
        v.estimate_pomodoros = t.estimate_pomodoros;
        v.status = t.status;
        v.priority = t.priority;
        if (t.due_date) v.due_date = *t.due_date;
        v.done_pomodoros = t.done_pomodoros;
        v.focus_secs = t.focus_secs;
        v.position = t.position;
        if (t.remind_at) v.remind_at = *t.remind_at;
        if (t.reminded_at) v.reminded_at = *t.reminded_at;
        v.created_at = t.created_at;
        v.steps = steps;
        on_task(v);
    }
    return {};
}

}  // namespace

Status for_each_open_task(Store& store, const std::function<void(const OpenTaskView&)>& on_task) {
    auto standing = pass_indexes_stand(store);
    if (!standing) return fail(std::move(standing.error()));
    if (!*standing) return hand_over_listed_tasks(store, on_task);
    // Every task's done count and worked sum, in task order; the open tasks find theirs by a
    // binary search. Rows of tasks no longer open are summed too: cheaper than a lookup per open
    // task while the indexes are read in order.
    auto read_sums = read_focus_sums(store);
    if (!read_sums) return fail(std::move(read_sums.error()));

    // The steps of open tasks only (a long-used profile holds many more of done ones): the open
    // tasks first (a cross join keeps them the outer loop), each one's steps looked up. They are
    // put in the list-building order here (task, position, creation text as SQLite compares it,
    // id) rather than by SQLite's sorter.
    StepRows step_rows;
    static const std::string steps_sql =
        "SELECT count(*) FROM tasks t CROSS JOIN task_steps st ON st.task_id = t.id WHERE t.status = 'open'"
        " AND open_step(?1, st.task_id, st.position, st.id, st.title, st.created_at, st.done)";
    if (auto read = run_pass(store, steps_sql, &step_rows, kStepRowsPointer); !read) return read;
    const std::string_view all_texts = step_rows.texts;
    // std::string_view compares as memcmp and then by length, as SQLite's BINARY collation does.
    std::sort(step_rows.rows.begin(), step_rows.rows.end(), [&](const StepRows::Row& x, const StepRows::Row& y) {
        if (x.task_id != y.task_id) return x.task_id < y.task_id;
        if (x.position != y.position) return x.position < y.position;
        const std::string_view cx = all_texts.substr(x.created_at, x.created_size),
                               cy = all_texts.substr(y.created_at, y.created_size);
        if (cx != cy) return cx < cy;
        return x.id < y.id;
    });
    std::vector<OpenTaskView::Step> steps;
    steps.reserve(step_rows.rows.size());
    for (const auto& r : step_rows.rows)
        steps.push_back(OpenTaskView::Step{r.id, all_texts.substr(r.title_at, r.title_size), r.done});

    // The tasks in the list's order, read from its ordering index (which the statement names, so
    // its order is the index's), each handed over as it is read.
    static const std::string tasks_sql =
        "SELECT t.id FROM tasks t INDEXED BY idx_tasks_open_order WHERE t.status = 'open'"
        " AND open_task(?1, t.id, t.list_id, t.title, t.notes, t.estimate_pomodoros, t.priority, t.due_date,"
        " t.position, t.remind_at, t.reminded_at, t.created_at) ORDER BY t.position, t.created_at DESC, t.id DESC";
    OpenRows rows(*read_sums, step_rows.rows, steps, on_task);
    rows.task.status = "open";
    auto read = run_pass(store, tasks_sql, &rows, kOpenRowsPointer);
    if (rows.thrown) std::rethrow_exception(rows.thrown);
    if (rows.error) return fail(std::move(*rows.error));
    return read;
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
