// The habit tracker, form drafts, saved task views, the task context and the session journal:
// the command bodies of the work around the task list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/days/habits_read.hpp"
#include "app/dispatch/dispatch.hpp"
#include "app/dispatch/json.hpp"
#include "storage/store.hpp"

namespace orvane::app {
class App;
struct AppState;
}  // namespace orvane::app

namespace orvane::app::cmd {

// One habit of the list in the answers (the list is read by app/days/habits_read.hpp).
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
