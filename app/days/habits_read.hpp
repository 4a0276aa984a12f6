// The habit list as the habit commands answer it, read from the store: each habit with its streak
// and today's mark. The bet and the streak risk reminders read it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "storage/store.hpp"

namespace orvane::app {

// One habit as the habit commands answer it.
struct HabitView {
    int64_t id = 0;
    std::string name;
    int64_t color = 0;
    uint32_t streak = 0;
    std::optional<std::string> today;  // today's mark, none when unmarked
    std::string since;                 // the earlier of the creation day and the first mark
    bool marked = false;               // any mark on any day

    bool operator==(const HabitView&) const = default;
};

// Every habit in list order (creation, then id) as seen on `today`.
storage::Result<std::vector<HabitView>> list_habit_views(storage::Store& store, core::Date today);

}  // namespace orvane::app
