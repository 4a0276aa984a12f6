// The single command handler: finds the name in the command table, decodes the arguments and
// runs the registered body on the calling (event-loop) thread or as a task of the async run
// time. Async tasks run on three lanes: the timer actions on one thread, in the order sent; the
// few that only work on the profile on a small lane of their own; every other (those that may
// wait on the network) on a thread each, so no call waits behind one that hangs. It holds no
// lock; bodies take lock_state themselves. Every known call is answered exactly once, also when
// its body throws.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/args.hpp"
#include "app/dispatch/growing_pool.hpp"
#include "platform/host.hpp"

namespace orvane::app {

class App;

using BodyResult = std::expected<Json, std::string>;
using Body = std::function<BodyResult(App&, const Args&)>;

// Answers one call exactly once. Dropped unanswered (a task that never ran, a path that forgot),
// it answers with the internal-error text rather than leave the page waiting.
class Responder {
public:
    Responder(platform::ReplyFn reply, const std::atomic<bool>* english);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&&) = delete;
    ~Responder();

    void resolve(const Json& answer);
    void resolve(Json&& answer);
    void reject(std::string text);
    void reject_internal();
    bool answered() const { return !reply_; }
    // Drops the call unanswered: only for a name outside the command set, which the caller answers.
    void release() { reply_ = nullptr; }

private:
    platform::ReplyFn reply_;
    const std::atomic<bool>* english_;
};

// "внутренняя ошибка", or its English.
std::string internal_error_text(bool english);

class Dispatcher {
public:
    Dispatcher();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Plugs a body in under its command's name. False for a name outside the table, a name
    // without a body in the dispatcher's set (unlisted, inline), or a second registration.
    bool register_body(std::string_view name, Body body);
    // The names whose registration was refused, in order.
    const std::vector<std::string>& refused_registrations() const { return refused_; }
    bool has_body(std::string_view name) const;

    // Returns whether the name is in the command set; when false nothing was answered and the
    // caller answers "Command {name} not found". Call on the event-loop thread.
    bool dispatch_command(App& app, std::string_view name, const Json& args, bool raw_bytes, Responder responder);

    // Waits until every async task has answered; later async calls run on a fresh pool.
    void drain();

private:
    enum class Lane { timer, local, network };
    void run_call(App& app, size_t index, const Json& args, bool raw_bytes, Responder& responder);
    GrowingPool& pool(Lane lane);

    std::vector<Body> bodies_;
    std::vector<std::string> refused_;
    std::vector<Lane> lanes_;  // by command index
    std::mutex pool_mu_;
    std::unique_ptr<GrowingPool> pools_[3];
};

}  // namespace orvane::app
