// A planned focus started here also starts on the phone: the timer's commit decides and prepares
// (`start_focus_on_phone`, under the state lock, never waiting), and a one-shot task of its own
// asks the service whether a phone can be reached, posts the session and says in a notice when
// it did not get through. The tasks run on threads of their own, never on the dispatcher's pool;
// the application cancels their transfers and joins them before it goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/dispatch/json.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app {

class App;
struct AppState;

struct RemoteFocusSession {
    std::string id;  // device id, ":", start in epoch milliseconds
    int64_t started_at = 0;
    int64_t ends_at = 0;
    std::optional<int64_t> received_at;  // always empty from the desktop
    std::optional<int64_t> account;      // likewise
    core::Machine machine;               // the sharing copy
    Json script;
};

// Keys in byte order: account, ends_at, id, machine, received_at, script, started_at.
Json write_remote_focus_session(const RemoteFocusSession& session);

// Called by the timer's commit after every transition, with the state locked (an
// App::TimerCommitListener).
void start_focus_on_phone(App& app, AppState& state, const core::TimerEvents& batch);
// The task: one attempt, its outcome a cleared "remote_focus" bell entry or a notice.
void send_focus_to_phone(App& app, const RemoteFocusSession& session, uint64_t generation);

}  // namespace orvane::app
