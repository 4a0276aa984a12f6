#include "storage/search_index.hpp"

namespace orvane::storage {

// The row-count check and rebuild are not written yet; until then the index is taken as it is.
Result<bool> check_search_index(Store&) { return false; }

}  // namespace orvane::storage
