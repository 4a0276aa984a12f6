// The sync round (one serialised pass behind `sync_gate`: address and sign-in checked, status
// and the "sync_error" notice kept, a dead session ended), the background worker that runs rounds
// (at once, then after 30 s, 5 s with work left, 60 s after a failure, at once on a wake-up, and
// within 2 s while rows are queued), the round before spending (waited for at most 3 s) and the
// bounded round of the sign-out. Every round runs on a thread of its own, never on the
// dispatcher's pool; the worker waits on a condition and ends with the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ground/state.hpp"
#include "app/service/api.hpp"
#include "app/service/sync_signal.hpp"
#include "app/sync/sync_status.hpp"

namespace orvane::app {

class App;
class Auth;

using RoundResult = ApiResult<SyncReport>;

inline constexpr std::chrono::seconds kSyncPause{30};
inline constexpr std::chrono::seconds kSyncMorePause{5};
inline constexpr std::chrono::seconds kSyncFailurePause{60};
inline constexpr std::chrono::seconds kSyncQueueCheck{2};
inline constexpr std::chrono::seconds kSyncShortRound{3};

RoundResult sync_run(App& app, SharedState& state, Auth& auth, const std::filesystem::path& data_dir,
                     const std::string& base, const RoundCancel* cancel = nullptr);

// None when nobody is signed in (no round ran).
std::optional<RoundResult> sync_worker_round(App& app, const RoundCancel* cancel = nullptr);

// The worker and the rounds started beside it for one application.
class SyncWorker {
public:
    SyncWorker(App& app, const SyncClock& clock);
    ~SyncWorker();  // stop()
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    void start();
    // Ends the worker and cancels every round of this application; returns once they ended.
    void stop();
    bool stopping() const;
    const SyncClock& clock() const { return clock_; }

    // Runs `round` on a thread of its own, with a cancel mark that stop() also sets.
    std::shared_ptr<RoundCancel> spawn(std::function<void(const RoundCancel&)> round);

    // Rounds the worker ran (signed out or not), for tests that follow its pauses.
    uint64_t worker_rounds() const;
    // Which end of the pause is examined first (its value modulo 3: the wake-up, the pause's end,
    // the queue check); random unless a test fixes it.
    void set_first_branch(std::function<unsigned()> choose);

private:
    void run();

    App& app_;
    const SyncClock& clock_;
    bool stopping_ = false;  // guarded by the sync signal's lock
    uint64_t worker_rounds_ = 0;  // likewise
    std::function<unsigned()> first_branch_;  // likewise
    std::shared_ptr<RoundCancel> worker_cancel_ = std::make_shared<RoundCancel>();
    std::thread thread_;
    std::mutex tasks_mu_;
    struct Task {
        std::thread thread;
        std::shared_ptr<RoundCancel> cancel;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Task> tasks_;
};

// Set-up's step: the status marked restoring when signed in, then the worker (started unless
// the services say the test drives rounds itself).
void start_sync_worker(App& app);

// Awaited by the spending commands before they take the state lock: at most one short round,
// waited for at most 3 s; never fails.
void sync_before_spending(App& app);
// The pre-spending round: true when it succeeded or nobody was signed in.
bool spend_sync_task(App& app, const RoundCancel* cancel = nullptr);

// The sign-out's last round: waited for at most `limit`, then cancelled (its transfer stops and
// the gate is freed); its outcome is not used.
void run_round_within(App& app, const std::filesystem::path& data_dir, const std::string& base,
                      std::chrono::milliseconds limit);

}  // namespace orvane::app
