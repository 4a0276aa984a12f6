// Focus requests: every shared-focus action this device sends is written down in the device-local
// table `local_focus_requests` until its fate is known. "sending", "pending" and "uncertain" are
// open; every other status is final and never changes again (the update's condition holds it).
// The page sees the latest request through `shared_action_status` and `shared:action`.
// Database failures come back as SQLite's own text, without the storage prefix.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "storage/store.hpp"

namespace orvane::app {

class App;
struct AppState;

struct FocusRequest {
    std::string request_id;
    std::string focus_id;
    std::string action;
    std::string status;
};

using RequestResult = std::expected<void, std::string>;

// 32 lower-case hex digits from 16 bytes of the system's random source, or that source's error.
std::expected<std::string, std::string> new_request_id();

// A new row in "sending"; the rows inserted, or SQLite's text.
std::expected<int64_t, std::string> insert_focus_request(storage::Store& store, std::string_view request_id,
                                                         std::string_view action, std::string_view focus_id,
                                                         std::string_view submitted_at);
// Moves an open request to `status`; a final or unknown request is left alone without error.
RequestResult set_focus_request_status(storage::Store& store, std::string_view request_id, std::string_view status);
// The oldest open requests, at most 20, for the replay.
std::expected<std::vector<FocusRequest>, std::string> read_pending_focus_requests(storage::Store& store);

// The latest request as the page sees it (null without one): an action "profile:" with its
// profile is shown as "profile".
std::expected<Json, std::string> latest_focus_request(storage::Store& store);

// Under the AppState lock: the latest request, emitted as `shared:action` to every window (a
// failed emit is ignored) and answered. The command's body, and what the pull, the sender and
// the replay call after they changed statuses.
std::expected<Json, std::string> shared_action_status(App& app);
// The same with the lock already held by the caller.
std::expected<Json, std::string> shared_action_status_locked(App& app, AppState& state);

}  // namespace orvane::app
