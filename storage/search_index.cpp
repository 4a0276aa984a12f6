// The full-text index is kept by triggers; this check catches the cases they cannot (a file
// damaged on disk, rows written while the triggers were missing) and rewrites the index then.
#include "storage/search_index.hpp"

namespace orvane::storage {

namespace {

// The index text of tasks and notes, with ё folded as the triggers fold it.
constexpr std::string_view kRefill =
    "INSERT INTO search (kind, ref_id, text) "
    "SELECT 'task', id, replace(replace(title || ' ' || notes, 'ё', 'е'), 'Ё', 'Е') FROM tasks ORDER BY id;"
    "INSERT INTO search (kind, ref_id, text) "
    "SELECT 'note', id, replace(replace(title || ' ' || body, 'ё', 'е'), 'Ё', 'Е') FROM notes ORDER BY id;";

constexpr std::string_view kOutOfStep =
    "SELECT (SELECT count(*) FROM search WHERE kind = 'task') <> (SELECT count(*) FROM tasks)"
    " OR (SELECT count(*) FROM search WHERE kind = 'note') <> (SELECT count(*) FROM notes)"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'task' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.id = s.ref_id))"
    " OR EXISTS (SELECT 1 FROM search s WHERE s.kind = 'note' AND NOT EXISTS (SELECT 1 FROM notes n WHERE n.id = s.ref_id))";

}  // namespace

Result<bool> check_search_index(Store& store) {
    const bool damaged = !store.exec("INSERT INTO search (search) VALUES ('integrity-check')");
    bool out_of_step = false;
    if (!damaged) {
        auto r = store.query_value<bool>(kOutOfStep);
        if (!r) return fail(std::move(r.error()));
        out_of_step = r->value_or(false);
        if (!out_of_step) return false;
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
