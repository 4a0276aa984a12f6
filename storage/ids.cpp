#include "storage/ids.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "storage/settings_repo.hpp"
#include "storage/sql_text.hpp"

namespace orvane::storage {

Result<int64_t> next_id(Store& store, std::string_view table, std::string_view device_id) {
    auto known = std::find(kBandTables.begin(), kBandTables.end(), table);
    if (known == kBandTables.end())
        return fail(StorageError::sqlite(1 /* SQLITE_ERROR */, fmt::format("table without an id band: {}", table)));
    const int64_t start = band_start(device_id);
    const int64_t last = start + kBandSize - 1;
    auto max = store.query_value<std::optional<int64_t>>(
        fmt::format("SELECT max(id) FROM {} WHERE id BETWEEN ?1 AND ?2", quote_identifier(*known)), start, last);
    if (!max) return fail(std::move(max.error()));
    const std::optional<int64_t> top = max->value_or(std::nullopt);
    if (!top) return start + 1;
    if (*top >= last) return fail(StorageError::sqlite(13 /* SQLITE_FULL */, fmt::format("id band of {} is used up", table)));
    return *top + 1;
}

}  // namespace orvane::storage

namespace orvane::storage {

Result<NewRow> allocate_row(Store& store, std::string_view table) {
    auto device = ensure_device_id(store);
    if (!device) return fail(std::move(device.error()));
    auto id = next_id(store, table, *device);
    if (!id) return fail(std::move(id.error()));
    return NewRow{*id, std::move(*device)};
}

}  // namespace orvane::storage
