// The habit tracker, form drafts, saved task views, the task context and the session journal:
// the command bodies of the work around the task list, and the habit list that the risk
// reminders read too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/dispatch.hpp"
#include "app/dispatch/json.hpp"
#include "core/date.hpp"
#include "storage/store.hpp"

namespace orvane::app {
class App;
struct AppState;
}  // namespace orvane::app

namespace orvane::app::cmd {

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
Json habit_view_json(const HabitView& view);

// The account pair of the draft and view forms: the sign-in generation and the open database.
bool account_pair_matches(App& app, storage::Store& store, std::optional<uint64_t> generation,
                          const std::optional<std::string>& scope);

void register_habit_commands(Dispatcher& d);
void register_draft_commands(Dispatcher& d);
void register_saved_view_commands(Dispatcher& d);
void register_journal_commands(Dispatcher& d);

inline void register_workflow_commands(Dispatcher& d) {
    register_habit_commands(d);
    register_draft_commands(d);
    register_saved_view_commands(d);
    register_journal_commands(d);
}

}  // namespace orvane::app::cmd
