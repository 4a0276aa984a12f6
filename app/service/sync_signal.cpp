#include "app/service/sync_signal.hpp"

#include <algorithm>

namespace orvane::app {
namespace {

// The stored wake-up of wake_sync, guarded by the sync signal's lock.
bool wake_pending = false;

std::mutex& signal_mu() {
    static std::mutex mu;
    return mu;
}

class SteadyClock final : public SyncClock {
public:
    SyncTime now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::nanoseconds wait_bound(SyncTime deadline) const override {
        return std::max(deadline - now(), std::chrono::nanoseconds(0));
    }
};

}  // namespace

const SyncClock& steady_sync_clock() {
    static const SteadyClock clock;
    return clock;
}

SyncTime ManualSyncClock::now() const { return SyncTime{} + std::chrono::milliseconds(offset_ms_.load()); }

// Short real waits: the test's advance() is seen within a couple of milliseconds.
std::chrono::nanoseconds ManualSyncClock::wait_bound(SyncTime) const { return std::chrono::milliseconds(2); }

void ManualSyncClock::advance(std::chrono::milliseconds by) {
    offset_ms_ += by.count();
    sync_signal_all();
}

std::unique_lock<std::mutex> sync_signal_lock() { return std::unique_lock(signal_mu()); }

std::condition_variable& sync_signal_cv() {
    static std::condition_variable cv;
    return cv;
}

void sync_signal_all() {
    { std::lock_guard lock(signal_mu()); }
    sync_signal_cv().notify_all();
}

void RoundCancel::cancel() {
    {
        std::lock_guard lock(signal_mu());
        flag_ = true;
    }
    sync_signal_cv().notify_all();
}

SyncGate::Permit::~Permit() {
    if (gate_ != nullptr) gate_->release();
}

std::optional<SyncGate::Permit> SyncGate::acquire(const RoundCancel* cancel) {
    auto lock = sync_signal_lock();
    const uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    const auto cancelled = [&] { return cancel != nullptr && cancel->cancelled(); };
    sync_wait(lock, steady_sync_clock(), std::nullopt,
              [&] { return cancelled() || (!held_ && queue_.front() == ticket); });
    if (!held_ && queue_.front() == ticket && !cancelled()) {
        queue_.pop_front();
        held_ = true;
        return Permit(this);
    }
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    lock.unlock();
    // The next in line may be free to go now.
    sync_signal_cv().notify_all();
    return std::nullopt;
}

bool SyncGate::held() const {
    auto lock = sync_signal_lock();
    return held_;
}

void SyncGate::release() {
    {
        auto lock = sync_signal_lock();
        held_ = false;
    }
    sync_signal_cv().notify_all();
}

SyncGate& sync_gate() {
    static SyncGate gate;
    return gate;
}

void wake_sync() {
    {
        auto lock = sync_signal_lock();
        wake_sync_locked();
    }
    sync_signal_all();
}

void wake_sync_locked() { wake_pending = true; }

bool take_sync_wake_locked() {
    const bool was = wake_pending;
    wake_pending = false;
    return was;
}

bool sync_wake_stored_locked() { return wake_pending; }

bool wait_for_sync_wake(std::chrono::milliseconds timeout) {
    auto lock = sync_signal_lock();
    const SyncClock& clock = steady_sync_clock();
    sync_wait(lock, clock, clock.now() + timeout, [] { return wake_pending; });
    return take_sync_wake_locked();
}

}  // namespace orvane::app
