// Short background tasks of remote and shared focus, each on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::app {

// One application's short tasks that must not hold a pool thread: a focus start sent to the
// phone, the release of the shared timer at exit. `stop` (the application going away) cancels
// their transfers and joins them.
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    ~BackgroundTasks() { stop(); }
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // False once stopped: the work is not run.
    bool spawn(std::function<void()> work);
    // Cancels the transfers under way and waits for every task; later spawns run nothing.
    void stop();
    const std::atomic<bool>* cancel() const { return &cancel_; }
    bool cancelled() const { return cancel_.load(); }
    // Waits for the tasks started so far (tests).
    void wait_idle();

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mu_;
    std::vector<Task> tasks_;
    std::atomic<bool> cancel_{false};
};

}  // namespace orvane::app
