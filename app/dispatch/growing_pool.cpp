#include "app/dispatch/growing_pool.hpp"

#include <cstdio>
#include <system_error>

namespace orvane::app {

GrowingPool::GrowingPool(size_t max_threads, std::chrono::milliseconds idle_limit)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_limit_(idle_limit) {}

GrowingPool::~GrowingPool() { join(); }

std::vector<std::thread> GrowingPool::take_finished() {
    std::vector<std::thread> out;
    out.swap(finished_);
    return out;
}

void GrowingPool::post(std::move_only_function<void()> task) {
    std::vector<std::thread> finished;
    std::move_only_function<void()> dropped;
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        // Every idle thread is spoken for by a task already waiting: one more is needed.
        if (idle_ < tasks_.size() && running_.size() < max_threads_) {
            try {
                std::thread t([this] { work(); });
                const std::thread::id id = t.get_id();
                running_.emplace(id, std::move(t));
            } catch (const std::system_error& e) {
                std::fprintf(stderr, "не удалось запустить поток для команды: %s\n", e.what());
                // With no thread at all it would never run: dropped, so its call is answered.
                if (running_.empty()) {
                    dropped = std::move(tasks_.back());
                    tasks_.pop_back();
                }
            }
        }
        finished = take_finished();
    }
    cv_.notify_one();
    dropped = nullptr;
    for (std::thread& t : finished) t.join();
}

void GrowingPool::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (tasks_.empty() && !closing_) {
            ++idle_;
            const bool woken = cv_.wait_for(lock, idle_limit_, [this] { return !tasks_.empty() || closing_; });
            --idle_;
            if (!woken) {
                // Idle long enough: this thread goes; the next busy moment makes a new one.
                auto self = running_.find(std::this_thread::get_id());
                finished_.push_back(std::move(self->second));
                running_.erase(self);
                return;
            }
        }
        if (tasks_.empty()) return;  // closing, and nothing left to run
        std::move_only_function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the lock is taken again
        lock.lock();
    }
}

void GrowingPool::join() {
    {
        std::lock_guard lock(mu_);
        closing_ = true;
    }
    cv_.notify_all();
    // A task may post once more while it ends: its thread is joined in the next turn.
    for (;;) {
        std::map<std::thread::id, std::thread> running;
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mu_);
            running.swap(running_);
            finished = take_finished();
        }
        if (running.empty() && finished.empty()) return;
        for (auto& [id, t] : running) t.join();
        for (std::thread& t : finished) t.join();
    }
}

size_t GrowingPool::threads() const {
    std::lock_guard lock(mu_);
    return running_.size();
}

}  // namespace orvane::app
