#include "storage/tests/source_dir.hpp"

namespace orvane::storage::testing {
const char* const built_source_dir = ORVANE_BUILD_SOURCE_DIR;
}  // namespace orvane::storage::testing
