// The sync repository: the synchronised tables, their keys, and the triggers generated from the
// live columns that capture change bases (all 19 tables) and queue the workflow tables' changes.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.hpp"

namespace orvane::storage {

struct SyncTable {
    std::string_view name;
    std::span<const std::string_view> key_columns;
    // Queued by generated triggers, since the schema gives them no outbox triggers.
    bool workflow = false;
};

// The 19 synchronised tables, parents first: the order of push batches and of trigger building.
std::span<const SyncTable> sync_tables();
// Rank in that order; 19 for any other name (compared byte for byte).
size_t sync_table_rank(std::string_view table);
bool is_synced_table(std::string_view table);
// nullptr for a table outside the list.
const SyncTable* find_sync_table(std::string_view table);

// Column names in declaration order. Every name must be a plain identifier
// ([A-Za-z_][A-Za-z0-9_]*), since callers put them into statement text (quoted); a file whose
// table has another name fails here. The table must be one of the synchronised tables.
Result<std::vector<std::string>> table_column_names(Store& store, std::string_view table);

// Drops and re-creates the 66 generated triggers in one transaction: for every synchronised table
// `<table>_revision_update`, `_delete` (BEFORE) and `_insert` (AFTER), and on the three workflow
// tables `<table>_workflow_insert`, `_update`, `_delete`. All or none change.
Status build_sync_triggers(Store& store);

}  // namespace orvane::storage
