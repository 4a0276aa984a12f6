// Shared focus: one timer across the account's devices. This module holds the common ground:
// the process-wide SharedFocusState behind its own lock, the two flags beside it, the one-permit
// wake of the state loop, the pull-context channel the loop hands to the request replay, the
// local shared payload that `publish_focus_snapshot` compares, the reset after a sign-in or a
// database switch, and the start and stop of the two background tasks.
//
// Lock order: the AppState lock first, the SharedFocusState lock second; the latter is held only
// for short reads and writes and never across a network call or a database statement.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "core/pomodoro.hpp"

namespace orvane::app {

class App;

struct SharedFocusState {
    std::string payload_id;         // the shared focus last seen by the pull; empty when none
    std::string published_payload;  // the last local shared payload published
    std::optional<Json> held_remote;  // the other device's state document while a conflict is open
    uint64_t generation = 0;        // the sign-in generation the three fields below were learned under
    int64_t revision = 0;           // of the last processed state; -1: the next pull takes it as new
    bool owner = false;             // owned the shared timer at the last processed pull, or published last
    bool keep_local = false;        // the user kept the local timer in a conflict
};

// The record with its lock held. A holder that throws leaves it as it stands; nothing is logged.
class SharedFocusGuard {
public:
    SharedFocusState* operator->() { return state_; }
    SharedFocusState& operator*() { return *state_; }

private:
    friend SharedFocusGuard lock_shared_focus();
    SharedFocusGuard(std::mutex& mu, SharedFocusState& state) : lock_(mu), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    SharedFocusState* state_;
};
SharedFocusGuard lock_shared_focus();

// The owner's state must be published by the next pull (taken by one exchange there).
inline std::atomic<bool> push_pending{false};
// Set while the pull installs a timer received from the service: nothing is published meanwhile.
inline std::atomic<bool> applying_remote{false};

// Ends the state loop's one-second wait early. A wake while nobody waits is kept as one permit;
// several wakes before the next wait count as one.
class FocusWake {
public:
    void fire();
    // Until the permit (taken), `stop`, or the time-out; none waits without a time-out.
    void wait(std::optional<std::chrono::milliseconds> timeout, const std::atomic<bool>& stop);
    // Wakes every waiter for a stop; stores no permit.
    void interrupt();
    // Whether a permit is stored (tests).
    bool permit_waiting();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool permit_ = false;
};
FocusWake& focus_wake();

// What the state pull learned from an accepted state document, for the request replay. The
// token is a secret: a context is never logged or shown.
struct PullContext {
    std::string base_url;
    std::string token;
    std::string device_id;
    // Shared with the pull that read it: a document is never copied.
    std::shared_ptr<const Json> state;
    uint64_t generation = 0;
};

// A latest-value channel: the pull replaces the value after every accepted document, and the
// receiver is woken by each replacement. Values published while the receiver works are not
// queued: it sees only the latest.
class PullContextChannel {
public:
    void publish(PullContext context);
    // The publishing end is gone: every wait returns none.
    void close();
    // Waits for a value published after `seen` (0 before the first), moves `seen` to it and
    // hands a copy out; none once the channel is closed.
    std::optional<PullContext> next(uint64_t& seen);
    // The latest value, if any (tests).
    std::optional<PullContext> latest();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<PullContext> value_;
    uint64_t version_ = 0;
    bool closed_ = false;
};

// The ten values of the local timer that other devices follow, as one compact text. Elapsed and
// remaining seconds are not in it: a running clock alone never changes it.
std::string local_shared_payload(const core::Machine& machine);

// Called with the AppState lock held after every commit of timer events, after a sign-in switch
// (right after the reset) and after a timer-profile change: marks the shared state for
// publication and wakes the state loop when the local payload changed.
void publish_focus_snapshot(AppState& state);
// The same as the timer's commit calls it (an App::TimerCommitListener).
void publish_focus_after_commit(App& app, AppState& state, const core::TimerEvents& batch);

// Every field back to its start, `push_pending` cleared, the state loop woken.
void reset_shared_focus();

// Set-up's step after the sync worker: the request replay task, then the state loop, each on a
// thread of its own (never the dispatcher's pool). Returns at once.
void start_shared_focus(App& app);
// The application is going away: both tasks end (a transfer in flight is cancelled) and are joined.
void stop_shared_focus(App& app);

// The request replay (focus actions): one pass each time the pull publishes a new context.
// Returns when the channel is closed.
void focus_request_loop(App& app, std::shared_ptr<PullContextChannel> contexts, const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::app
