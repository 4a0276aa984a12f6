// The guest records the application state holds: the guest picked for a completed focus and
// waiting for the break, and the guest at the fire. In memory only.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::app::fire {

struct PendingGuest {
    std::string code;
    std::string variant;
    int64_t segment_id = 0;
};

struct FireGuest {
    std::string code;
    std::string title;
    std::string variant;
    std::string variant_title;
    bool first_species = false;
    bool first_variant = false;
    std::string fact;
    uint64_t fact_seed = 0;  // |segment id|: which fact, in whichever language is asked later
};

}  // namespace orvane::app::fire
