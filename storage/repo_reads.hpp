// Small conversions the repositories share: instants as the stored text, counts and sums read
// from SQLite as 64-bit values and narrowed with a check, and the wall clock for write stamps.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

// "%Y-%m-%dT%H:%M:%SZ": the text every stored instant and window bound is compared as.
inline std::string utc_text(core::UtcTime t) { return core::format_utc(t); }

// A negative sum (rows whose end lies before their start) reads as 0.
constexpr uint64_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// A stored integer read into a narrower type: a value outside it fails the read.
template <class T>
Result<T> narrow_int(int64_t v) {
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        return fail(StorageError::sqlite(20 /* SQLITE_MISMATCH */, "stored value out of range: " + std::to_string(v)));
    return static_cast<T>(v);
}

// A count kept in 32 bits.
inline Result<uint32_t> narrow_count(int64_t v) { return narrow_int<uint32_t>(v); }

// The first column of a one-row aggregate (count(*), coalesce(sum(..), 0)); no row reads as 0.
template <class... A>
Result<int64_t> query_int(Store& store, std::string_view sql, const A&... args) {
    auto v = store.query_value<int64_t>(sql, args...);
    if (!v) return fail(std::move(v.error()));
    return v->value_or(0);
}

template <class... A>
Result<uint32_t> query_count(Store& store, std::string_view sql, const A&... args) {
    auto v = query_int(store, sql, args...);
    if (!v) return fail(std::move(v.error()));
    return narrow_count(*v);
}

// The wall clock, for stamps the caller does not pass in.
core::UtcTime system_now();

}  // namespace orvane::storage
