// Switching sync on and off in the open profile database and remembering the address it was
// switched on for, and the small helpers the round and the exchange share (the worker's wake-up
// is service/sync_signal.hpp's).
// The storage operations run on the store the caller holds under the state lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "app/service/api.hpp"
#include "app/service/sync_signal.hpp"
#include "storage/store.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {

class Auth;

using SyncSwitchStatus = std::expected<void, std::string>;

SyncSwitchStatus turn_sync_on(storage::Store& store, std::string_view base);
SyncSwitchStatus turn_sync_off(storage::Store& store);
SyncSwitchStatus sync_on_if_api_changed(storage::Store& store, std::string_view base);
// At set-up with a stored sign-in: on for "api_url" (the built-in address when blank).
SyncSwitchStatus ensure_sync_on(storage::Store& store);
std::expected<std::string, std::string> read_pull_cursor(storage::Store& store);

// Sync off without failing the caller: a failure is one line on stderr.
void disable_sync_logged(SharedState& shared);

ApiError local_error(std::string message);

// Groups of values whose compact JSON fits the budget (a longer value goes alone).
std::vector<std::vector<Json>> split_by_json_size(std::vector<Json> values, size_t budget);

inline constexpr uint32_t kSyncBatchLimit = 500;
inline constexpr std::string_view kSignInChanged = "вход сменился посреди обмена";

// The next push batch of at most 500 queued rows; the storage error's text.
std::expected<storage::PushBatch, std::string> read_push_batch(storage::Store& store);

// Runs `step` on the state locked (a poisoned lock taken over) while the sign-in generation is
// still `generation`; else nothing runs and the answer is the local "sign-in changed" error.
std::expected<void, ApiError> lock_state_for_generation(SharedState& shared, Auth& auth, uint64_t generation,
                                                        const std::function<void(AppState&)>& step);

}  // namespace orvane::app
