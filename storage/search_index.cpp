// The full-text index is kept by triggers; this check catches the cases they cannot (a file
// damaged on disk, rows written while the triggers were missing) and rewrites the index then.
#include "storage/search_index.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/io_scope.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

// A record's index row sits at a rowid of its own, 2 × id for a task and 2 × id + 1 for a note,
// so the triggers and the check reach it without reading the unindexed kind of every row.
constexpr std::string_view kSearchTable =
    "CREATE VIRTUAL TABLE search USING fts5(kind UNINDEXED, ref_id UNINDEXED, text, "
    "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2')";

struct SearchTrigger {
    std::string_view name;
    std::string_view sql;
};

// The scripts' six triggers with the same names, events and texts, addressing rows by rowid. An
// insert replaces a row left at its rowid, so a stale row never refuses a new task or note.
constexpr std::array<SearchTrigger, 6> kSearchTriggers = {{
    {"tasks_search_ai",
     "CREATE TRIGGER tasks_search_ai AFTER INSERT ON tasks\nBEGIN\n"
     "    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id, 'task', NEW.id, "
     "replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));\nEND"},
    {"tasks_search_au",
     "CREATE TRIGGER tasks_search_au AFTER UPDATE OF title, notes ON tasks\nBEGIN\n"
     "    DELETE FROM search WHERE rowid = 2 * OLD.id;\n"
     "    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id, 'task', NEW.id, "
     "replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));\nEND"},
    {"tasks_search_ad",
     "CREATE TRIGGER tasks_search_ad AFTER DELETE ON tasks\nBEGIN\n"
     "    DELETE FROM search WHERE rowid = 2 * OLD.id;\nEND"},
    {"notes_search_ai",
     "CREATE TRIGGER notes_search_ai AFTER INSERT ON notes\nBEGIN\n"
     "    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id + 1, 'note', NEW.id, "
     "replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));\nEND"},
    {"notes_search_au",
     "CREATE TRIGGER notes_search_au AFTER UPDATE OF title, body ON notes\nBEGIN\n"
     "    DELETE FROM search WHERE rowid = 2 * OLD.id + 1;\n"
     "    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id + 1, 'note', NEW.id, "
     "replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));\nEND"},
    {"notes_search_ad",
     "CREATE TRIGGER notes_search_ad AFTER DELETE ON notes\nBEGIN\n"
     "    DELETE FROM search WHERE rowid = 2 * OLD.id + 1;\nEND"},
}};

// The index text of tasks and notes, with ё folded as the triggers fold it.
constexpr std::string_view kRefill =
    "INSERT INTO search (rowid, kind, ref_id, text) "
    "SELECT 2 * id, 'task', id, replace(replace(title || ' ' || notes, 'ё', 'е'), 'Ё', 'Е') FROM tasks ORDER BY id;"
    "INSERT INTO search (rowid, kind, ref_id, text) "
    "SELECT 2 * id + 1, 'note', id, replace(replace(title || ' ' || body, 'ё', 'е'), 'Ё', 'Е') FROM notes ORDER BY id;";

// A content row whose kind or ref_id disagrees with its rowid. The partial index below holds just
// those rows, so on an index in step it is empty and the quick test reads nothing of the content
// table, whose rows carry the whole text. The condition is the one the quick test has always
// used: a row with no kind is let through here as it was there.
constexpr std::string_view kStrayRow =
    "c0 NOT IN ('task', 'note') OR typeof(c1) <> 'integer' OR id <> 2 * c1 + (c0 = 'note')";
constexpr std::string_view kStrayIndexName = "idx_search_stray_rows";

// As sqlite_schema keeps it, so a file's copy is compared by its text.
const std::string& stray_index_sql() {
    static const std::string sql =
        "CREATE INDEX " + std::string(kStrayIndexName) + " ON search_content(c0, c1) WHERE " + std::string(kStrayRow);
    return sql;
}

// Prepared only while the index exists: INDEXED BY refuses the statement otherwise.
const std::string& any_stray_row_sql() {
    static const std::string sql = "SELECT EXISTS (SELECT 1 FROM search_content INDEXED BY " + std::string(kStrayIndexName) +
                                   " WHERE " + std::string(kStrayRow) + ")";
    return sql;
}

// The quick test for a file without that index: false only when every task and note has its own
// row at its own rowid and there is no other row. The rows are counted and reached by rowid on the
// narrow size table; the content table is read once in rowid order for the two short columns,
// which must agree with the rowid.
const std::string& in_step_by_rowid_sql() {
    static const std::string sql =
        "SELECT (SELECT count(*) FROM search_docsize) <> (SELECT count(*) FROM tasks) + (SELECT count(*) FROM notes)"
        " OR EXISTS (SELECT 1 FROM search_content WHERE " + std::string(kStrayRow) + ")"
        " OR EXISTS (SELECT 1 FROM tasks t WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * t.id))"
        " OR EXISTS (SELECT 1 FROM notes n WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * n.id + 1))";
    return sql;
}

// Every id the statement gives, ascending. No ORDER BY on the tables, so SQLite reads the
// narrowest index instead of the rows (a note's row is a page of text); such an index gives the
// ids in a few ascending runs (one per status, per task of a note), merged here, or in many,
// sorted.
Result<std::vector<int64_t>> sorted_ids(Store& store, std::string_view sql, size_t count) {
    auto st = store.prepare(sql);
    if (!st) return fail(std::move(st.error()));
    std::vector<int64_t> ids;
    ids.reserve(count);
    for (;;) {
        auto row = st->step();
        if (!row) return fail(std::move(row.error()));
        if (!*row) break;
        ids.push_back(st->int64(0));
    }
    constexpr int kMergedRuns = 8;
    auto sorted = std::is_sorted_until(ids.begin(), ids.end());
    for (int runs = 1; sorted != ids.end(); ++runs) {
        if (runs == kMergedRuns) {
            std::sort(ids.begin(), ids.end());
            break;
        }
        auto next = std::is_sorted_until(sorted, ids.end());
        std::inplace_merge(ids.begin(), sorted, next);
        sorted = next;
    }
    return ids;
}

// Whether the size table's rowids are exactly 2 × each task id and 2 × each note id + 1, the same
// answer as the counts and lookups of in_step_by_rowid_sql(), found by one merge of three ascending lists
// instead of a lookup per record. nullopt for an id whose rowid would not fit in 64 bits, where
// SQLite's arithmetic (it goes to floating point) is left to decide.
Result<std::optional<bool>> rowids_match(Store& store) {
    auto counts = store.query_rows<int64_t, int64_t, int64_t>(
        "SELECT (SELECT count(*) FROM search_docsize), (SELECT count(*) FROM tasks), (SELECT count(*) FROM notes)");
    if (!counts) return fail(std::move(counts.error()));
    if (counts->size() != 1) return std::optional<bool>{false};
    const auto [rows, task_count, note_count] = counts->front();
    if (rows != task_count + note_count) return std::optional<bool>{false};
    auto tasks = sorted_ids(store, "SELECT id FROM tasks", static_cast<size_t>(task_count));
    if (!tasks) return fail(std::move(tasks.error()));
    auto notes = sorted_ids(store, "SELECT id FROM notes", static_cast<size_t>(note_count));
    if (!notes) return fail(std::move(notes.error()));
    constexpr int64_t lo = std::numeric_limits<int64_t>::min() / 2, hi = (std::numeric_limits<int64_t>::max() - 1) / 2;
    for (const auto* ids : {&*tasks, &*notes})
        if (!ids->empty() && (ids->front() < lo || ids->back() > hi)) return std::optional<bool>{};
    auto docs = store.prepare("SELECT id FROM search_docsize ORDER BY id");
    if (!docs) return fail(std::move(docs.error()));
    size_t t = 0, n = 0;
    for (;;) {
        auto row = docs->step();
        if (!row) return fail(std::move(row.error()));
        if (!*row) break;
        // The next rowid wanted is the smaller of the next task's and the next note's; rowids
        // are unique and so are these, so equal lists mean equal sets.
        const bool task_next = t < tasks->size() && (n == notes->size() || 2 * (*tasks)[t] < 2 * (*notes)[n] + 1);
        if (!task_next && n == notes->size()) return std::optional<bool>{false};
        const int64_t want = task_next ? 2 * (*tasks)[t++] : 2 * (*notes)[n++] + 1;
        if (docs->int64(0) != want) return std::optional<bool>{false};
    }
    return std::optional<bool>{t == tasks->size() && n == notes->size()};
}

// True when the quick test proves the index in step; false when it cannot, and the full test
// decides.
bool provably_in_step(Store& store) {
    if (auto stray = store.prepare(any_stray_row_sql())) {
        // Its statements read one state of the file, as the single query did.
        if (!store.exec("SAVEPOINT in_step")) return false;
        std::optional<bool> verdict;
        if (auto row = stray->step(); row && *row && !stray->is_null(0) && stray->int64(0) == 0) {
            auto match = rowids_match(store);
            verdict = match ? *match : std::optional<bool>{false};
        } else {
            verdict = false;
        }
        stray->reset();
        (void)store.exec("RELEASE in_step");
        if (verdict) return *verdict;
    }
    // No index to find the stray rows by (it could not be made), or ids beyond the merge.
    auto quick = store.query_value<bool>(in_step_by_rowid_sql());
    return quick && !quick->value_or(true);
}

// The full test, for an index not laid out by rowid (a file of a later version, rows written by
// hand): it settles what the quick one cannot prove.
constexpr std::string_view kOutOfStep =
    "SELECT (SELECT count(*) FROM search WHERE kind = 'task') <> (SELECT count(*) FROM tasks)"
    " OR (SELECT count(*) FROM search WHERE kind = 'note') <> (SELECT count(*) FROM notes)"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'task' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.id = s.ref_id))"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'note' AND NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = s.ref_id))";

Result<bool> search_schema_current(Store& store) {
    auto table = store.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'search'");
    if (!table) return fail(std::move(table.error()));
    if (!*table || **table != kSearchTable) return false;
    auto check = store.prepare("SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1");
    if (!check) return fail(std::move(check.error()));
    for (const auto& t : kSearchTriggers) {
        check->reset();
        if (auto st = check->bind(1, t.name); !st) return fail(std::move(st.error()));
        auto row = check->step();
        if (!row) return fail(std::move(row.error()));
        if (!*row || check->text_view(0) != t.sql) return false;
    }
    return true;
}

// A file of an earlier version has no such index, or one of another form: it is made once, which
// reads the content table once.
Status mend_stray_index(Store& store) {
    auto sql = store.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1",
                                              kStrayIndexName);
    if (!sql) return fail(std::move(sql.error()));
    if (*sql && **sql == stray_index_sql()) return {};
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (auto st = store.exec("DROP INDEX IF EXISTS " + std::string(kStrayIndexName)); !st) return st;
    if (auto st = store.exec(stray_index_sql()); !st) return st;
    return tx->commit();
}

const SearchTrigger* find_search_trigger(std::string_view name) {
    for (const auto& t : kSearchTriggers)
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace

Status mend_search_schema(Store& store) {
    auto current = search_schema_current(store);
    if (!current) return fail(std::move(current.error()));
    if (*current) return mend_stray_index(store);
    // SQLite runs a table's newest trigger first, so every trigger of tasks and notes is made
    // again in the order the file holds them, the search triggers in their own places.
    auto triggers = store.query_rows<std::string, std::string>(
        "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name IN ('tasks', 'notes') ORDER BY rowid");
    if (!triggers) return fail(std::move(triggers.error()));
    std::vector<std::string_view> missing;
    for (const auto& t : kSearchTriggers)
        if (std::none_of(triggers->begin(), triggers->end(), [&](const auto& row) { return std::get<0>(row) == t.name; }))
            missing.push_back(t.sql);
    // One transaction: the old table and triggers go, the new ones come with every row written
    // once; a failure leaves the file as it was.
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    for (const auto& [name, sql] : *triggers)
        if (auto st = store.exec("DROP TRIGGER " + quote_identifier(name)); !st) return st;
    if (auto st = store.exec("DROP TABLE IF EXISTS search"); !st) return st;
    if (auto st = store.exec(kSearchTable); !st) return st;
    // Made on the empty table, so the refill keeps it; the table's drop took the old one. Without
    // it the check only reads more, so a failure here does not undo the rewrite.
    (void)store.exec(stray_index_sql());
    if (auto st = store.exec(kRefill); !st) return st;
    for (const auto& [name, sql] : *triggers) {
        const SearchTrigger* ours = find_search_trigger(name);
        if (auto st = store.exec(ours ? ours->sql : std::string_view(sql)); !st) return st;
    }
    for (std::string_view sql : missing)
        if (auto st = store.exec(sql); !st) return st;
    return tx->commit();
}

Result<bool> index_out_of_step(Store& store) {
    if (provably_in_step(store)) return false;
    auto r = store.query_value<bool>(kOutOfStep);
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

Result<bool> check_search_index(Store& store) {
    // The full-text check reads the whole index and its content.
    MappedReads mapped(store);
    const bool damaged = !store.exec("INSERT INTO search (search) VALUES ('integrity-check')");
    if (!damaged) {
        auto out_of_step = index_out_of_step(store);
        if (!out_of_step) return fail(std::move(out_of_step.error()));
        if (!*out_of_step) return false;
    }
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (damaged) {
        if (auto st = store.exec("INSERT INTO search (search) VALUES ('rebuild')"); !st) return fail(std::move(st.error()));
    }
    if (auto st = store.exec("DELETE FROM search"); !st) return fail(std::move(st.error()));
    if (auto st = store.exec(kRefill); !st) return fail(std::move(st.error()));
    if (auto st = tx->commit(); !st) return fail(std::move(st.error()));
    return true;
}

}  // namespace orvane::storage
