// lock_state and the poisoning of the AppState mutex.
#include "app/ground/state.hpp"

#include <atomic>
#include <cstdio>
#include <exception>

namespace orvane::app {
namespace {
std::atomic<bool> g_recovery_reported{false};
}

StateGuard::StateGuard(SharedState& shared)
    : shared_(shared), lock_(shared.mu_), uncaught_at_start_(std::uncaught_exceptions()) {
    if (shared_.poisoned_) {
        if (!g_recovery_reported.exchange(true))
            std::fputs("состояние восстановлено после паники в другом потоке\n", stderr);
        shared_.poisoned_ = false;
    }
}

StateGuard::~StateGuard() {
    if (std::uncaught_exceptions() > uncaught_at_start_) shared_.poisoned_ = true;
}

StateGuard lock_state(SharedState& shared) { return StateGuard(shared); }

}  // namespace orvane::app
