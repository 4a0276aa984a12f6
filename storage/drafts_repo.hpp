// Unfinished form input kept on this device only (never synchronised): one JSON text per draft
// key. The keys belong to the pages; this module gives them no meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/store.hpp"

namespace orvane::storage {

// The stored text of a draft; none when the key has no row.
Result<std::optional<std::string>> read_draft(Store& store, std::string_view key);
// Inserts or replaces the draft, stamping `updated_at` with SQLite's own clock.
Status write_draft(Store& store, std::string_view key, std::string_view value);
// A key without a row is no error.
Status clear_draft(Store& store, std::string_view key);

}  // namespace orvane::storage
