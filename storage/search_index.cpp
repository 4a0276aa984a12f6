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
#include "storage/search_table.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

namespace {

// The check's merge of rowids and the test of stray rows are written for these two: tasks at
// even rowids, notes at odd ones.
static_assert(search_table::kSources[0].table == "tasks" && search_table::kSources[0].rowid_offset == 0 &&
              search_table::kSources[1].table == "notes" && search_table::kSources[1].rowid_offset == 1);

// A source's row as an insert's values (rowid, kind, ref_id, text), its columns those of `row`
// ("NEW" in a trigger) or unqualified, with ё folded to е.
constexpr TextBuffer& row_values(TextBuffer& out, const search_table::Source& s, std::string_view row = {}) {
    const std::string_view dot = row.empty() ? "" : ".";
    search_table::rowid_of(out, s, row) << ", '" << s.kind << "', " << row << dot << "id, replace(replace(";
    for (size_t i = 0; i < s.words.size(); ++i) out << (i ? " || ' ' || " : "") << row << dot << s.words[i];
    return out << ", 'ё', 'е'), 'Ё', 'Е')";
}

constexpr TextBuffer& insert_into(TextBuffer& out, std::string_view verb) {
    out << verb << " INTO " << search_table::kName << " (rowid, ";
    return search_table::column_list(out) << ")";
}

constexpr TextBuffer& delete_row(TextBuffer& out, const search_table::Source& s) {
    out << "    DELETE FROM " << search_table::kName << " WHERE rowid = ";
    return search_table::rowid_of(out, s, "OLD") << ";\n";
}

constexpr TextBuffer& insert_row(TextBuffer& out, const search_table::Source& s) {
    insert_into(out << "    ", "INSERT OR REPLACE") << " VALUES (";
    return row_values(out, s, "NEW") << ");\n";
}

enum class Event { insert, update, erase };

// The scripts' six triggers with the same names, events and texts, addressing rows by rowid. An
// insert replaces a row left at its rowid, so a stale row never refuses a new task or note.
constexpr TextBuffer trigger(const search_table::Source& s, Event event) {
    TextBuffer out;
    out << "CREATE TRIGGER " << s.table << "_" << search_table::kName
        << (event == Event::insert ? "_ai" : event == Event::update ? "_au" : "_ad");
    if (event == Event::insert) out << " AFTER INSERT ON ";
    if (event == Event::erase) out << " AFTER DELETE ON ";
    if (event == Event::update) {
        out << " AFTER UPDATE OF ";
        for (size_t i = 0; i < s.words.size(); ++i) out << (i ? ", " : "") << s.words[i];
        out << " ON ";
    }
    out << s.table << "\nBEGIN\n";
    if (event != Event::insert) delete_row(out, s);
    if (event != Event::erase) insert_row(out, s);
    return out << "END";
}

template <size_t source, Event event>
constexpr TextBuffer trigger_sql() {
    return trigger(search_table::kSources[source], event);
}

// A trigger's name, the text of its CREATE TRIGGER up to its first blank.
constexpr std::string_view trigger_name(std::string_view sql) {
    constexpr std::string_view kCreate = "CREATE TRIGGER ";
    const std::string_view rest = sql.substr(kCreate.size());
    return rest.substr(0, rest.find(' '));
}

struct SearchTrigger {
    std::string_view name;
    std::string_view sql;
    constexpr explicit SearchTrigger(std::string_view text) : name(trigger_name(text)), sql(text) {}
};

constexpr std::array<SearchTrigger, 6> kSearchTriggers = {
    SearchTrigger(constant_text<&trigger_sql<0, Event::insert>>),
    SearchTrigger(constant_text<&trigger_sql<0, Event::update>>),
    SearchTrigger(constant_text<&trigger_sql<0, Event::erase>>),
    SearchTrigger(constant_text<&trigger_sql<1, Event::insert>>),
    SearchTrigger(constant_text<&trigger_sql<1, Event::update>>),
    SearchTrigger(constant_text<&trigger_sql<1, Event::erase>>),
};

// The index text of tasks and notes, with ё folded as the triggers fold it.
constexpr TextBuffer refill_sql() {
    TextBuffer out;
    for (const search_table::Source& s : search_table::kSources) {
        insert_into(out, "INSERT") << " SELECT ";
        row_values(out, s) << " FROM " << s.table << " ORDER BY id;";
    }
    return out;
}
constexpr std::string_view kRefill = constant_text<&refill_sql>;

// Each source's `field`, quoted, a comma apart: 'task', 'note'.
constexpr TextBuffer& quoted(TextBuffer& out, std::string_view search_table::Source::*field) {
    for (size_t i = 0; i < search_table::kSources.size(); ++i)
        out << (i ? ", '" : "'") << search_table::kSources[i].*field << "'";
    return out;
}

// The content table's columns of the kind and the ref_id.
constexpr std::string_view kKindContent = search_table::content_column(search_table::kKindColumn);
constexpr std::string_view kRefIdContent = search_table::content_column(search_table::kRefIdColumn);

// A content row whose kind or ref_id disagrees with its rowid. The partial index below holds just
// those rows, so on an index in step it is empty and the quick test reads nothing of the content
// table, whose rows carry the whole text. The condition is the one the quick test has always
// used: a row with no kind is let through here as it was there.
constexpr TextBuffer& stray_row(TextBuffer& out) {
    out << kKindContent << " NOT IN (";
    quoted(out, &search_table::Source::kind);
    return out << ") OR typeof(" << kRefIdContent << ") <> 'integer' OR id <> 2 * " << kRefIdContent << " + ("
               << kKindContent << " = '" << search_table::kSources[1].kind << "')";
}
constexpr std::string_view kStrayIndexName = "idx_search_stray_rows";

// As sqlite_schema keeps it, so a file's copy is compared by its text.
constexpr TextBuffer stray_index_sql() {
    TextBuffer out;
    out << "CREATE INDEX " << kStrayIndexName << " ON " << search_table::kContentTable << "(" << kKindContent << ", "
        << kRefIdContent << ") WHERE ";
    return stray_row(out);
}
constexpr std::string_view kStrayIndex = constant_text<&stray_index_sql>;

// Prepared only while the index exists: INDEXED BY refuses the statement otherwise.
constexpr TextBuffer any_stray_row_sql() {
    TextBuffer out;
    out << "SELECT EXISTS (SELECT 1 FROM " << search_table::kContentTable << " INDEXED BY " << kStrayIndexName
        << " WHERE ";
    return stray_row(out) << ")";
}
constexpr std::string_view kAnyStrayRow = constant_text<&any_stray_row_sql>;

// The quick test for a file without that index: false only when every task and note has its own
// row at its own rowid and there is no other row. The rows are counted and reached by rowid on the
// narrow size table; the content table is read once in rowid order for the two short columns,
// which must agree with the rowid.
constexpr TextBuffer in_step_by_rowid_sql() {
    TextBuffer out;
    out << "SELECT (SELECT count(*) FROM " << search_table::kDocsizeTable << ") <> ";
    for (size_t i = 0; i < search_table::kSources.size(); ++i)
        out << (i ? " + " : "") << "(SELECT count(*) FROM " << search_table::kSources[i].table << ")";
    stray_row(out << " OR EXISTS (SELECT 1 FROM " << search_table::kContentTable << " WHERE ") << ")";
    for (const search_table::Source& s : search_table::kSources) {
        const std::string_view alias = s.table.substr(0, 1);
        out << " OR EXISTS (SELECT 1 FROM " << s.table << " " << alias << " WHERE NOT EXISTS (SELECT 1 FROM "
            << search_table::kDocsizeTable << " d WHERE d.id = ";
        search_table::rowid_of(out, s, alias) << "))";
    }
    return out;
}
constexpr std::string_view kInStepByRowid = constant_text<&in_step_by_rowid_sql>;

constexpr TextBuffer counts_sql() {
    TextBuffer out;
    out << "SELECT (SELECT count(*) FROM " << search_table::kDocsizeTable << ")";
    for (const search_table::Source& s : search_table::kSources) out << ", (SELECT count(*) FROM " << s.table << ")";
    return out;
}
constexpr TextBuffer docsize_ids_sql() {
    return TextBuffer{} << "SELECT id FROM " << search_table::kDocsizeTable << " ORDER BY id";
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
// answer as the counts and lookups of kInStepByRowid, found by one merge of three ascending lists
// instead of a lookup per record. nullopt for an id whose rowid would not fit in 64 bits, where
// SQLite's arithmetic (it goes to floating point) is left to decide.
Result<std::optional<bool>> rowids_match(Store& store) {
    auto counts = store.query_rows<int64_t, int64_t, int64_t>(constant_text<&counts_sql>);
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
    auto docs = store.prepare(constant_text<&docsize_ids_sql>);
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
    if (auto stray = store.prepare(kAnyStrayRow)) {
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
    auto quick = store.query_value<bool>(kInStepByRowid);
    return quick && !quick->value_or(true);
}

// The full test, for an index not laid out by rowid (a file of a later version, rows written by
// hand): it settles what the quick one cannot prove.
constexpr TextBuffer out_of_step_sql() {
    TextBuffer out;
    const std::string_view kind = search_table::kColumns[search_table::kKindColumn].name;
    const std::string_view ref_id = search_table::kColumns[search_table::kRefIdColumn].name;
    for (size_t i = 0; i < search_table::kSources.size(); ++i) {
        const search_table::Source& s = search_table::kSources[i];
        out << (i ? " OR " : "SELECT ") << "(SELECT count(*) FROM " << search_table::kName << " WHERE " << kind
            << " = '" << s.kind << "') <> (SELECT count(*) FROM " << s.table << ")";
    }
    for (const search_table::Source& s : search_table::kSources) {
        const std::string_view alias = s.table.substr(0, 1);
        out << " OR EXISTS (SELECT 1 FROM " << search_table::kName << " s WHERE s." << kind << " = '" << s.kind
            << "' AND NOT EXISTS (SELECT 1 FROM " << s.table << " " << alias << " WHERE " << alias
            << ".id = s." << ref_id << "))";
    }
    return out;
}
constexpr std::string_view kOutOfStep = constant_text<&out_of_step_sql>;

constexpr TextBuffer stored_table_sql() {
    return TextBuffer{} << "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = '" << search_table::kName
                        << "'";
}

// The triggers of the tables the index holds, in the order the file made them.
constexpr TextBuffer source_triggers_sql() {
    TextBuffer out;
    out << "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name IN (";
    return quoted(out, &search_table::Source::table) << ") ORDER BY rowid";
}

constexpr TextBuffer drop_table_sql() { return TextBuffer{} << "DROP TABLE IF EXISTS " << search_table::kName; }
constexpr TextBuffer delete_rows_sql() { return TextBuffer{} << "DELETE FROM " << search_table::kName; }

// One of FTS5's commands, an insert into the column named after the table.
constexpr TextBuffer command(std::string_view name) {
    return TextBuffer{} << "INSERT INTO " << search_table::kName << " (" << search_table::kName << ") VALUES ('" << name
                        << "')";
}
constexpr TextBuffer integrity_check_sql() { return command("integrity-check"); }
constexpr TextBuffer rebuild_sql() { return command("rebuild"); }

Result<bool> search_schema_current(Store& store) {
    auto table = store.query_value<std::string>(constant_text<&stored_table_sql>);
    if (!table) return fail(std::move(table.error()));
    if (!*table || **table != search_table::kSql) return false;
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
    if (*sql && **sql == kStrayIndex) return {};
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (auto st = store.exec("DROP INDEX IF EXISTS " + std::string(kStrayIndexName)); !st) return st;
    if (auto st = store.exec(kStrayIndex); !st) return st;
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
    auto triggers = store.query_rows<std::string, std::string>(constant_text<&source_triggers_sql>);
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
    if (auto st = store.exec(constant_text<&drop_table_sql>); !st) return st;
    if (auto st = store.exec(search_table::kSql); !st) return st;
    // Made on the empty table, so the refill keeps it; the table's drop took the old one. Without
    // it the check only reads more, so a failure here does not undo the rewrite.
    (void)store.exec(kStrayIndex);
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
    const bool damaged = !store.exec(constant_text<&integrity_check_sql>);
    if (!damaged) {
        auto out_of_step = index_out_of_step(store);
        if (!out_of_step) return fail(std::move(out_of_step.error()));
        if (!*out_of_step) return false;
    }
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    if (damaged) {
        if (auto st = store.exec(constant_text<&rebuild_sql>); !st) return fail(std::move(st.error()));
    }
    if (auto st = store.exec(constant_text<&delete_rows_sql>); !st) return fail(std::move(st.error()));
    if (auto st = store.exec(kRefill); !st) return fail(std::move(st.error()));
    if (auto st = tx->commit(); !st) return fail(std::move(st.error()));
    return true;
}

}  // namespace orvane::storage
