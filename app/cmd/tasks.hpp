// Tasks, their steps and the task lists: the bodies of the task and list commands, and the
// checks the note commands share with them (a list that must exist, a reminder time, the
// refusal texts in the interface language).
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/dispatch.hpp"
#include "app/dispatch/json.hpp"
#include "app/ground/app.hpp"
#include "core/i18n.hpp"
#include "core/time.hpp"
#include "storage/storage_error.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::app::cmd {

template <class T>
using Checked = std::expected<T, std::string>;

// A refusal template in the interface language (its English row, else the Russian), then filled.
std::string refusal_text(bool english, std::string_view russian, std::initializer_list<core::PlaceholderPair> pairs = {});
// A storage failure's text, translated when English is chosen.
std::string storage_text(bool english, const storage::StorageError& error);

// A given list id must name a list ("список не найден"); none passes without a read.
Checked<std::optional<int64_t>> ensure_task_list(bool english, storage::Store& store, std::optional<int64_t> list_id);
// None, or a text blank after trimming: no reminder. Otherwise RFC 3339 with an offset, at
// most 60 s before `now`.
Checked<std::optional<core::UtcTime>> parse_reminder_time(bool english, const std::optional<std::string>& text,
                                                          core::UtcTime now);

core::UtcTime clock_now(App& app);

inline Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json optional_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json optional_json(const std::optional<uint32_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Runs f(state, english, store) under the state lock; no open profile is an internal fault.
template <class F>
BodyResult with_store(App& app, F&& f) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    return f(*state, en, *state->store);
}

Json write_task_step(const storage::TaskStep& step);
Json write_task(const storage::Task& task);
// The open list's answer as JSON text: the bytes of write_task's objects in an array, dumped.
storage::Result<std::string> write_open_tasks_json(storage::Store& store);
Json write_done_task(const storage::DoneTask& task);

void register_task_commands(Dispatcher& d);

}  // namespace orvane::app::cmd
