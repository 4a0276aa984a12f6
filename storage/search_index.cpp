// The full-text index is kept by triggers; this check catches the cases they cannot (a file
// damaged on disk, rows written while the triggers were missing) and rewrites the index then.
#include "storage/search_index.hpp"

#include <algorithm>
#include <array>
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

// False only when every task and note has its own row at its own rowid and there is no other
// row: then the index is in step. The rows are counted and reached by rowid on the narrow size
// table; the content table is read once in rowid order for the two short columns, which must
// agree with the rowid.
constexpr std::string_view kInStepByRowid =
    "SELECT (SELECT count(*) FROM search_docsize) <> (SELECT count(*) FROM tasks) + (SELECT count(*) FROM notes)"
    " OR EXISTS (SELECT 1 FROM search_content WHERE c0 NOT IN ('task', 'note') OR typeof(c1) <> 'integer'"
    " OR id <> 2 * c1 + (c0 = 'note'))"
    " OR EXISTS (SELECT 1 FROM tasks t WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * t.id))"
    " OR EXISTS (SELECT 1 FROM notes n WHERE NOT EXISTS (SELECT 1 FROM search_docsize d WHERE d.id = 2 * n.id + 1))";

// The full test, for an index not laid out by rowid (a file of a later version, rows written by
// hand): it settles what the quick one cannot prove.
constexpr std::string_view kOutOfStep =
    "SELECT (SELECT count(*) FROM search WHERE kind = 'task') <> (SELECT count(*) FROM tasks)"
    " OR (SELECT count(*) FROM search WHERE kind = 'note') <> (SELECT count(*) FROM notes)"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'task' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.id = s.ref_id))"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'note' AND NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = s.ref_id))";

Result<bool> index_out_of_step(Store& store) {
    if (auto quick = store.query_value<bool>(kInStepByRowid); quick && !quick->value_or(true)) return false;
    auto r = store.query_value<bool>(kOutOfStep);
    if (!r) return fail(std::move(r.error()));
    return r->value_or(false);
}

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

const SearchTrigger* find_search_trigger(std::string_view name) {
    for (const auto& t : kSearchTriggers)
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace

Status mend_search_schema(Store& store) {
    auto current = search_schema_current(store);
    if (!current) return fail(std::move(current.error()));
    if (*current) return {};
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
    if (auto st = store.exec(kRefill); !st) return st;
    for (const auto& [name, sql] : *triggers) {
        const SearchTrigger* ours = find_search_trigger(name);
        if (auto st = store.exec(ours ? ours->sql : std::string_view(sql)); !st) return st;
    }
    for (std::string_view sql : missing)
        if (auto st = store.exec(sql); !st) return st;
    return tx->commit();
}

Result<bool> check_search_index(Store& store) {
    // Both the full-text check and the in-step query read the whole index and its content.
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
