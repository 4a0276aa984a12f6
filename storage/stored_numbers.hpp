// Integers read back from the game and practice tables, narrowed to the width their record keeps:
// a count that is clamped (a ledger count cannot be negative), and a stored field that must fit
// its type or the read fails, since a value outside it can only come from a damaged or foreign row.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "storage/store.hpp"

namespace orvane::storage {

// Below 0 reads as 0; the low 32 bits are kept.
constexpr uint32_t clamped_count(int64_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

// Below 0 reads as 0; above the type's range reads as its largest value.
template <class T>
constexpr T clamped_unsigned(int64_t v) {
    static_assert(std::is_unsigned_v<T>);
    if (v < 0) return 0;
    if (static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// A stored unsigned field; `what` names the column in the error.
template <class T>
Result<T> stored_unsigned(int64_t v, std::string_view what) {
    static_assert(std::is_unsigned_v<T>);
    if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max())
        return fail(StorageError::sqlite(20 /* SQLITE_MISMATCH */,
                                         std::string(what) + " out of range: " + std::to_string(v)));
    return static_cast<T>(v);
}

// The SQLite date modifier of the day zone: the offset in seconds with its sign, a space and
// "seconds" ("+10800 seconds", "-3600 seconds", "+0 seconds").
inline std::string day_zone_modifier(int64_t offset_secs) {
    return (offset_secs < 0 ? "" : "+") + std::to_string(offset_secs) + " seconds";
}

}  // namespace orvane::storage
