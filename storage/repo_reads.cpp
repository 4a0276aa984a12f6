#include "storage/repo_reads.hpp"

#include <chrono>

namespace orvane::storage {

core::UtcTime system_now() {
    return core::utc_from_unix_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
}

}  // namespace orvane::storage
