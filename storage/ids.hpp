// Row ids from per-device bands: each device counts upward inside its own run of 10^9 ids, chosen
// by the FNV-1a-64 hash of its device id, so two devices never give one id to different rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/hash.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

inline constexpr int64_t kBandSize = 1'000'000'000;

// The tables whose rows take their ids from the band.
inline constexpr std::array<std::string_view, 11> kBandTables = {
    "tasks",      "task_steps",         "task_lists", "notes",     "habits",       "segments",
    "activity_intervals", "violations", "xp_events",  "token_ledger", "meditation_sessions",
};

// S = ((fnv1a64(device id) mod 9,000,000) + 1) x 10^9; the band is S .. S + 999,999,999.
constexpr int64_t band_start(std::string_view device_id) {
    return static_cast<int64_t>(core::fnv1a64(device_id) % 9'000'000 + 1) * kBandSize;
}

// One above the largest id of `table` inside the device's band, or S + 1 when the band holds no
// row. Call it under the same lock as the INSERT that uses the id. `table` must be one of
// kBandTables; a full band is an error rather than an id of the next device's band.
Result<int64_t> next_id(Store& store, std::string_view table, std::string_view device_id);

// The device id and the next id of `table`, in the order every writer takes them; both go into
// the INSERT explicitly, under the same lock.
struct NewRow {
    int64_t id = 0;
    std::string device_id;
};
Result<NewRow> allocate_row(Store& store, std::string_view table);

}  // namespace orvane::storage
