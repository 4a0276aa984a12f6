// Check of the full-text index `search` against tasks and notes, run at every open.
#pragma once

#include "storage/store.hpp"

namespace orvane::storage {

// Whether the index was rebuilt. open_store ignores both the answer and a failure.
Result<bool> check_search_index(Store& store);

}  // namespace orvane::storage
