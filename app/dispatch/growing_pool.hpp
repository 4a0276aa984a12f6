// A pool that takes one more thread for a task whenever all of its threads are busy, up to a
// bound, and lets a thread go once it has idled a while. With the bound at one it runs its tasks
// one at a time in the order posted. A task dropped unrun (no thread could be made) is destroyed,
// which answers a call it carries.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::app {

class GrowingPool {
public:
    GrowingPool(size_t max_threads, std::chrono::milliseconds idle_limit);
    // Joins: what was posted runs first.
    ~GrowingPool();
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    void post(std::move_only_function<void()> task);
    // Runs every task posted, then ends the threads. Nothing may be posted after it.
    void join();
    // The threads alive now (tests).
    size_t threads() const;

private:
    void work();
    std::vector<std::thread> take_finished();

    const size_t max_threads_;
    const std::chrono::milliseconds idle_limit_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::move_only_function<void()>> tasks_;
    std::map<std::thread::id, std::thread> running_;
    // Threads that let themselves go, joined by the next post or by join().
    std::vector<std::thread> finished_;
    size_t idle_ = 0;
    bool closing_ = false;
};

}  // namespace orvane::app
