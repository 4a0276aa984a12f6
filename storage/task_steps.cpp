// The checklist of a task. A step is named by (task id, step id) in every statement, so a step
// id of another task never changes anything.
#include <unordered_set>

#include "storage/ids.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::storage {

Result<int64_t> insert_task_step(Store& store, int64_t task_id, std::string_view title, core::UtcTime now) {
    auto row = allocate_row(store, "task_steps");
    if (!row) return fail(std::move(row.error()));
    auto r = store.execute(
        "INSERT INTO task_steps (id, device_id, task_id, title, position, created_at) VALUES (?1, ?2, ?3, ?4,"
        " (SELECT coalesce(max(position), -1) + 1 FROM task_steps WHERE task_id = ?3), ?5)",
        row->id, row->device_id, task_id, title, core::format_utc(now));
    if (!r) return fail(std::move(r.error()));
    return row->id;
}

Result<int64_t> set_task_step_title(Store& store, int64_t task_id, int64_t step_id, std::string_view title) {
    return store.execute("UPDATE task_steps SET title = ?3 WHERE id = ?1 AND task_id = ?2 AND title <> ?3", step_id,
                         task_id, title);
}

Result<int64_t> toggle_task_step(Store& store, int64_t task_id, int64_t step_id) {
    return store.execute("UPDATE task_steps SET done = 1 - done WHERE id = ?1 AND task_id = ?2", step_id, task_id);
}

Result<int64_t> delete_task_step(Store& store, int64_t task_id, int64_t step_id) {
    return store.execute("DELETE FROM task_steps WHERE id = ?1 AND task_id = ?2", step_id, task_id);
}

Status reorder_task_steps(Store& store, int64_t task_id, std::span<const int64_t> step_ids) {
    auto tx = Transaction::begin(store);
    if (!tx) return fail(std::move(tx.error()));
    auto steps = store.query_rows<int64_t, int64_t>(
        "SELECT id, position FROM task_steps WHERE task_id = ?1 ORDER BY position, created_at, id", task_id);
    if (!steps) return fail(std::move(steps.error()));

    std::unordered_set<int64_t> own;
    for (const auto& [id, position] : *steps) own.insert(id);
    std::vector<int64_t> requested;
    std::unordered_set<int64_t> seen;
    for (int64_t id : step_ids)
        if (own.contains(id) && seen.insert(id).second) requested.push_back(id);

    // Each named step takes the position of the place it moves into; positions are not renumbered.
    auto update = store.prepare("UPDATE task_steps SET position = ?3 WHERE id = ?1 AND task_id = ?2");
    if (!update) return fail(std::move(update.error()));
    size_t next = 0;
    for (const auto& [id, position] : *steps) {
        if (!seen.contains(id)) continue;
        const int64_t moving = requested[next++];
        if (moving == id) continue;
        update->reset();
        if (auto st = update->bind_all(moving, task_id, position); !st) return st;
        if (auto st = update->run(); !st) return st;
    }
    return tx->commit();
}

}  // namespace orvane::storage
