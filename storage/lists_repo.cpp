#include "storage/lists_repo.hpp"

#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::storage {

Result<std::vector<TaskList>> list_task_lists(Store& store) {
    std::vector<TaskList> out;
    auto st = store.for_each("SELECT id, name, color FROM task_lists ORDER BY created_at, id", [&](const Statement& s) {
        out.push_back(TaskList{s.get<int64_t>(0), s.text(1), s.text(2)});
    });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<int64_t> insert_task_list(Store& store, std::string_view name, std::string_view color) {
    auto row = allocate_row(store, "task_lists");
    if (!row) return fail(std::move(row.error()));
    auto r = store.execute(
        "INSERT INTO task_lists (id, device_id, name, color, created_at)"
        " VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))",
        row->id, row->device_id, name, color);
    if (!r) return fail(std::move(r.error()));
    return row->id;
}

Result<int64_t> rename_task_list(Store& store, int64_t id, std::string_view name) {
    return store.execute("UPDATE task_lists SET name = ?2 WHERE id = ?1", id, name);
}

Result<int64_t> set_task_list_color(Store& store, int64_t id, std::string_view color) {
    return store.execute("UPDATE task_lists SET color = ?2 WHERE id = ?1", id, color);
}

Status delete_task_list(Store& store, int64_t id) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    for (std::string_view sql : {"UPDATE tasks SET list_id = NULL WHERE list_id = ?1",
                                 "UPDATE notes SET list_id = NULL WHERE list_id = ?1",
                                 "DELETE FROM task_lists WHERE id = ?1"}) {
        if (auto r = store.execute(sql, id); !r) return fail(std::move(r.error()));
    }
    return tx->commit();
}

Result<bool> task_list_exists(Store& store, int64_t id) {
    auto n = store.query_value<int64_t>("SELECT count(*) FROM task_lists WHERE id = ?1", id);
    if (!n) return fail(std::move(n.error()));
    return n->value_or(0) > 0;
}

}  // namespace orvane::storage
