// What the sync side waits on: one process-wide mutex and condition that every change a sync
// waiter cares about is announced on (a wake-up, a gate handed on, a renewal finished, a round
// cancelled, the worker stopping), the clock its pauses are measured on, the cancel mark of one
// round, and `sync_gate`, which lets one round run at a time, first come first served.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::app {

using SyncTime = std::chrono::steady_clock::time_point;

// The pauses' clock. The real one waits on the condition until the deadline; a test's clock
// moves by hand and bounds each real wait short, so a moved clock is seen at once.
class SyncClock {
public:
    virtual ~SyncClock() = default;
    virtual SyncTime now() const = 0;
    // How long one real wait may last while aiming at `deadline`.
    virtual std::chrono::nanoseconds wait_bound(SyncTime deadline) const = 0;
};
const SyncClock& steady_sync_clock();

// A clock for tests: starts at an arbitrary point and moves only by advance().
class ManualSyncClock final : public SyncClock {
public:
    SyncTime now() const override;
    std::chrono::nanoseconds wait_bound(SyncTime deadline) const override;
    void advance(std::chrono::milliseconds by);

private:
    std::atomic<int64_t> offset_ms_{0};
};

std::unique_lock<std::mutex> sync_signal_lock();
// Wakes every waiter; call after a change made under sync_signal_lock (or take the lock here).
void sync_signal_all();

// Waits, holding `lock` from sync_signal_lock, until `ready` or the clock passes `deadline`
// (none: no deadline). Answers ready().
template <class Pred>
bool sync_wait(std::unique_lock<std::mutex>& lock, const SyncClock& clock, std::optional<SyncTime> deadline,
               Pred ready);

// The cancel mark of one round: the transfer in flight stops and every wait of the round ends.
class RoundCancel {
public:
    void cancel();
    bool cancelled() const { return flag_.load(); }
    const std::atomic<bool>* flag() const { return &flag_; }

private:
    std::atomic<bool> flag_{false};
};

// One permit, handed on in the order asked for. A waiter whose round is cancelled leaves the queue.
class SyncGate {
public:
    class Permit {
    public:
        explicit Permit(SyncGate* gate) : gate_(gate) {}
        Permit(Permit&& o) noexcept : gate_(o.gate_) { o.gate_ = nullptr; }
        Permit& operator=(Permit&&) = delete;
        ~Permit();

    private:
        SyncGate* gate_;
    };
    // The permit, or none when `cancel` was set first.
    std::optional<Permit> acquire(const RoundCancel* cancel);
    bool held() const;

private:
    friend class Permit;
    void release();
    uint64_t next_ticket_ = 0;
    std::deque<uint64_t> queue_;
    bool held_ = false;
};
SyncGate& sync_gate();

// The sync worker's wake-up, kept under sync_signal_lock: whoever changed what sync sends calls
// wake_sync, wherever it sits.
// Wakes the worker, or keeps one wake-up for its next wait. Never blocks.
void wake_sync();
// The stored wake-up, read or taken with sync_signal_lock held.
// Stores the wake-up under the lock already held; sync_signal_all() after releasing it.
void wake_sync_locked();
bool sync_wake_stored_locked();
bool take_sync_wake_locked();
// A wait for a wake-up on the real clock: true when woken (the wake-up is taken).
bool wait_for_sync_wake(std::chrono::milliseconds timeout);

// ---- implementation of the template ----

std::condition_variable& sync_signal_cv();

template <class Pred>
bool sync_wait(std::unique_lock<std::mutex>& lock, const SyncClock& clock, std::optional<SyncTime> deadline,
               Pred ready) {
    while (!ready()) {
        if (!deadline) {
            sync_signal_cv().wait(lock);
            continue;
        }
        if (clock.now() >= *deadline) return ready();
        sync_signal_cv().wait_for(lock, clock.wait_bound(*deadline));
    }
    return true;
}

}  // namespace orvane::app
