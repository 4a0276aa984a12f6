#include "app/enforcement/activity.hpp"

#include <iostream>

#include "app/ground/app.hpp"
#include "storage/activity_repo.hpp"

namespace orvane::app {
namespace {

std::optional<std::string> store_interval(AppState& state, const std::optional<core::ActivityInterval>& closed) {
    if (!closed) return std::nullopt;
    if (!state.store) return std::string("база не открыта");
    if (auto id = storage::insert_activity_interval(*state.store, *closed); !id) return id.error().text();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> record_activity(AppState& state, core::UtcTime now, const core::ActivitySample& sample) {
    return store_interval(state, core::track_activity_sample(state.activity, now, sample));
}

std::optional<std::string> flush_activity(AppState& state, core::UtcTime at) {
    return store_interval(state, core::split_activity_interval(state.activity, at));
}

std::optional<std::string> flush_activity_interval(AppState& state, core::UtcTime at) { return flush_activity(state, at); }

// The exit routine's step: the open interval stored up to the exit time.
void flush_activity(App& app) {
    SharedState* shared = app.state();
    if (shared == nullptr) return;
    auto state = lock_state(*shared);
    if (auto error = flush_activity(*state, app.services().clock->now_utc()))
        std::cerr << "не удалось записать активность: " << *error << '\n';
}

}  // namespace orvane::app
