// FNV-1a-64: the hash behind row-id bands, per-account file names and the stable choices of a day.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::core {

inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr uint64_t fnv1a64_update(uint64_t h, std::string_view bytes) {
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

constexpr uint64_t fnv1a64(std::string_view bytes) { return fnv1a64_update(kFnvOffset, bytes); }

}  // namespace orvane::core
