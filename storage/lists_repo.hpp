// The user's task lists: named, coloured groups of tasks and notes. Names and colours are checked
// by the list commands; this module stores what it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.hpp"

namespace orvane::storage {

struct TaskList {
    int64_t id = 0;
    std::string name;
    std::string color;

    bool operator==(const TaskList&) const = default;
};

// Oldest first, then by id.
Result<std::vector<TaskList>> list_task_lists(Store& store);
// The creation time comes from SQLite's clock.
Result<int64_t> insert_task_list(Store& store, std::string_view name, std::string_view color);
Result<int64_t> rename_task_list(Store& store, int64_t id, std::string_view name);
Result<int64_t> set_task_list_color(Store& store, int64_t id, std::string_view color);
// Its tasks and notes stay, without a list; one transaction.
Status delete_task_list(Store& store, int64_t id);
Result<bool> task_list_exists(Store& store, int64_t id);

}  // namespace orvane::storage
