// The weekly shelf in `shelf_items`: at most one item per finished week, with a grade that the
// shelf rule may later change. Each device keeps its own shelf (the table is not synchronised).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct ShelfItem {
    std::string week_start;  // YYYY-MM-DD, the week's first day
    uint8_t rank = 0;
    std::string earned_at;
    bool operator==(const ShelfItem&) const = default;
};

// Newest week first.
Result<std::vector<ShelfItem>> list_shelf_items(Store& store);
Result<std::optional<ShelfItem>> latest_shelf_item(Store& store);
// False when the week is already on the shelf; it keeps its item.
Result<bool> insert_shelf_item(Store& store, std::string_view week_start, uint8_t rank, core::UtcTime at);
// Only the rank changes; a week not on the shelf changes nothing.
Status set_shelf_rank(Store& store, std::string_view week_start, uint8_t rank);

// {"week_start", "rank", "earned_at"}.
nlohmann::ordered_json shelf_item_json(const ShelfItem& item);

}  // namespace orvane::storage
