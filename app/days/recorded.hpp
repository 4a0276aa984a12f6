// Facts read from what is recorded, for the counting, the guests and the practices alike: the
// runs of days with a completed practice, a cooldown practice since a moment, this device's
// violations not yet attached to a segment. With the state's lock held where a state is taken.
#pragma once

#include <cstdint>
#include <utility>

#include "app/ground/state.hpp"
#include "core/date.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::app {

// (current, best): runs of days with a completed practice of any device; (0, 0) when unreadable.
std::pair<uint32_t, uint32_t> meditation_streak(storage::Store& store, core::Date today);
// Whether a cooldown practice was completed since `since`; false when unreadable.
bool cooldown_done_since(AppState& state, core::UtcTime since);
// This device's violations since `since` not yet attached to a segment; a failure counts 0.
int64_t count_unassigned_violations(AppState& state, core::UtcTime since);

}  // namespace orvane::app
