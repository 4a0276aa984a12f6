// search_rank(search): the search table's own ranking function. Its score is bm25's to the bit
// (same formula, constants and order of operations), made with less reading per query.
#pragma once

#include "storage/store.hpp"

namespace orvane::storage {

// Adds search_rank to the connection's FTS5. Once per connection; a second call adds it again.
Status register_search_rank(Store& store);

// True once the connection has search_rank.
Result<bool> search_rank_registered(Store& store);

}  // namespace orvane::storage
