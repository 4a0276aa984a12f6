// The user's habits and one mark per habit and local day: done, failed or passed (excused).
// Names, colours and dates are checked by the habit commands; this module stores them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/time.hpp"
#include "storage/store.hpp"

namespace orvane::storage {

enum class HabitMarkState { Done, Fail, Pass };

std::string_view to_string(HabitMarkState s);
// "done", "fail" or "pass"; nullopt for any other text.
std::optional<HabitMarkState> habit_mark_state_from(std::string_view text);

struct Habit {
    int64_t id = 0;
    std::string name;
    int64_t color = 0;
    std::string created_at;

    bool operator==(const Habit&) const = default;
};

struct HabitMark {
    int64_t habit_id = 0;
    std::string date;
    std::string state;  // as stored

    bool operator==(const HabitMark&) const = default;
};

// Oldest first, then by id.
Result<std::vector<Habit>> list_habits(Store& store);
Result<int64_t> insert_habit(Store& store, std::string_view name, int64_t color, core::UtcTime now);
Result<int64_t> update_habit(Store& store, int64_t id, std::string_view name, int64_t color);
// Its marks go with it.
Result<int64_t> delete_habit(Store& store, int64_t id);
Result<std::vector<std::string>> habit_mark_dates(Store& store, int64_t habit_id);
// Marks of every habit with from <= date <= to, by date.
Result<std::vector<HabitMark>> habit_marks_between(Store& store, std::string_view from, std::string_view to);
// One page of a habit's marks dated on or before `through`, newest first: at most `limit` rows,
// below `before` when given. Rows whose date or state does not read are left out of `marks` but
// still move `oldest`, the cursor for the next page; fewer than `limit` rows means the end.
struct HabitMarkPage {
    std::vector<std::pair<core::Date, HabitMarkState>> marks;
    std::string oldest;
    size_t rows = 0;
};
Result<HabitMarkPage> habit_marks_newest(Store& store, int64_t habit_id, std::string_view through,
                                         const std::optional<std::string>& before, size_t limit);
// The date of the habit's earliest mark whose date and state read.
Result<std::optional<core::Date>> earliest_habit_mark(Store& store, int64_t habit_id);
// Sets (or with nullopt clears) the day's mark; returns the state it had before.
Result<std::optional<HabitMarkState>> set_habit_mark(Store& store, int64_t habit_id, std::string_view date,
                                                     std::optional<HabitMarkState> state, core::UtcTime now);
// Marks every habit without a mark on `date` as passed; the number of marks written.
Result<uint32_t> pass_unmarked_habits(Store& store, std::string_view date, core::UtcTime now);

struct HabitDayCounts {
    uint32_t done = 0;
    uint32_t existing = 0;

    bool operator==(const HabitDayCounts&) const = default;
};

// Habits created on or before the local day `date` and how many of them are done that day;
// `date_modifier` turns a stored UTC time into the local day ("+10800 seconds").
Result<HabitDayCounts> habit_day_counts(Store& store, std::string_view date, std::string_view date_modifier);

}  // namespace orvane::storage
