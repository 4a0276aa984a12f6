#include "storage/repo_reads.hpp"

#include <chrono>

namespace orvane::storage {

core::UtcTime system_now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    int64_t secs = ns / 1'000'000'000;
    int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --secs;
    }
    return core::UtcTime::from_unix(secs, static_cast<uint32_t>(rest));
}

}  // namespace orvane::storage
