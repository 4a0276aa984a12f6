// Counts read back from the game and practice tables, clamped rather than refused: a count or
// aggregate below zero can only come from rows with negative values and reads as 0. A stored
// field that must fit its type is read with narrow_int (repo_reads.hpp), which fails instead.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace orvane::storage {

// Below 0 reads as 0; the low 32 bits are kept (the ledger's counts).
constexpr uint32_t clamped_count(int64_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

// Below 0 reads as 0; above the type's range reads as its largest value.
template <class T>
constexpr T clamped_unsigned(int64_t v) {
    static_assert(std::is_unsigned_v<T>);
    if (v < 0) return 0;
    if (static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}  // namespace orvane::storage
