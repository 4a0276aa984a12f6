// Guests at the fire: the desktop's visits in `guests` (at most one per focus segment) together
// with the guests that the phone's detox sessions brought. Every read but `guests_between` works
// over all visits of both sources, where duplicate visits all count; instants are compared as
// "%Y-%m-%dT%H:%M:%SZ" text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamification/fire.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

struct GuestTally {
    std::string code;
    std::string variant;
    uint32_t count = 0;
    std::string first_seen;
    bool operator==(const GuestTally&) const = default;
};

struct GuestSighting {
    std::string code;
    std::string variant;
    std::string seen_at;
    bool operator==(const GuestSighting&) const = default;
};

struct GuestVisit {
    std::string code;
    std::string variant;
    std::string seen_at;
    // The kind of the segment that had started last at or before the visit ("" when none), or
    // "detox" for a detox guest.
    std::string phase;
    bool first = false;  // no visit of the same code, from either source, is earlier
    bool operator==(const GuestVisit&) const = default;
};

// Codes ever seen, ascending.
Result<std::vector<std::string>> seen_guest_codes(Store& store);
// Visits per (code, variant), ordered by code and variant.
Result<std::vector<GuestTally>> guest_tallies(Store& store);
// Desktop guests whose segment started in [from, to) and detox guests whose session ended in it,
// by time of the visit.
Result<std::vector<GuestSighting>> guests_between(Store& store, core::UtcTime from, core::UtcTime to);
// The latest `limit` visits, newest first; a negative limit gives none.
Result<std::vector<GuestVisit>> recent_guest_visits(Store& store, int64_t limit);

// Stores the segment's guest with this device's id; false when the segment already has one.
Result<bool> insert_guest(Store& store, int64_t segment_id, std::string_view code, std::string_view variant,
                          core::UtcTime seen_at);
// The same with the variant stored by its name.
Result<bool> insert_guest(Store& store, int64_t segment_id, std::string_view code, core::GuestVariant variant,
                          core::UtcTime seen_at);

}  // namespace orvane::storage
