// The longest run of completed focus segments of all time, without walking every segment: a run
// lives within one local day, so only the days that could beat the best found so far are walked.
#pragma once

#include <cstdint>

#include "app/cmd/game/limits.hpp"
#include "storage/store.hpp"

namespace orvane::app::game {

// The same answer as the full walk of stats::longest_focus_run.
Out<uint32_t> lifetime_focus_run(storage::Store& store);

}  // namespace orvane::app::game
