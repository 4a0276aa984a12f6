#include "app/dispatch/dispatch_later.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/dispatch/commands_table.hpp"

namespace orvane::app {
namespace {

struct Waiter {
    std::thread thread;
    std::function<void()> stop;
    std::shared_ptr<std::atomic<bool>> finished;
};

struct Entries {
    std::map<size_t, std::shared_ptr<const LaterBody>> bodies;
    std::vector<Waiter> waiters;
};

std::mutex& table_mu() {
    static std::mutex mu;
    return mu;
}

std::map<const Dispatcher*, Entries>& table() {
    static std::map<const Dispatcher*, Entries> t;
    return t;
}

}  // namespace

bool register_later_body(Dispatcher& d, std::string_view name, LaterBody body) {
    const CommandSpec* entry = find_command(name);
    if (entry == nullptr || entry->route != Route::async || !body) {
        // An empty body is refused and listed, as every refused registration is.
        d.register_body(name, nullptr);
        return false;
    }
    // The plain slot is taken too, so a second registration of either kind is refused.
    if (!d.register_body(name, [](App&, const Args&) -> BodyResult {
            throw std::logic_error("a body that answers later was run as a plain one");
        }))
        return false;
    std::lock_guard lock(table_mu());
    table()[&d].bodies[command_index(*entry)] = std::make_shared<const LaterBody>(std::move(body));
    return true;
}

const LaterBody* later_body(const Dispatcher& d, size_t index) {
    std::lock_guard lock(table_mu());
    auto it = table().find(&d);
    if (it == table().end()) return nullptr;
    auto body = it->second.bodies.find(index);
    // Registered once at start and kept until the dispatcher goes: the pointer stays valid.
    return body == it->second.bodies.end() ? nullptr : body->second.get();
}

void start_waiter(Dispatcher& d, std::function<void()> work, std::function<void()> stop) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(table_mu());
    auto& waiters = table()[&d].waiters;
    // Threads that ended are joined here, so the list stays as short as the waits running.
    for (auto it = waiters.begin(); it != waiters.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
    std::thread thread([work = std::move(work), finished] {
        work();
        finished->store(true);
    });
    waiters.push_back(Waiter{std::move(thread), std::move(stop), std::move(finished)});
}

void drain_waiters(Dispatcher& d) {
    for (;;) {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(table_mu());
            auto it = table().find(&d);
            if (it == table().end()) return;
            waiters.swap(it->second.waiters);
        }
        if (waiters.empty()) return;
        for (Waiter& w : waiters)
            if (w.stop) w.stop();
        for (Waiter& w : waiters) w.thread.join();
    }
}

void forget_later_bodies(const Dispatcher& d) {
    std::lock_guard lock(table_mu());
    table().erase(&d);
}

}  // namespace orvane::app
