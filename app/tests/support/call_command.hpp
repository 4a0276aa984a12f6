// One call through the whole command road of an App (window permissions, decoding, the dispatcher,
// the pool), waited for whether its body answers at once or later from another thread.
//
// The answer lands in a slot the reply callback shares: an answer that comes after the test gave up
// waiting, or after the test ended, is written there and dropped, never into a dead stack frame.
// A call that gets no answer within the limit fails the test and reads as a refusal "<no answer>".
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/ground/app.hpp"
#include "platform/host.hpp"

namespace orvane::app::testing {

// Generous: under the sanitizers a service round or a recount can take many seconds; a call that
// never answers still fails the test within this.
inline constexpr std::chrono::milliseconds kAnswerLimit = std::chrono::seconds(60);

// The text of an answer that never came.
inline constexpr const char* kNoAnswer = "<no answer>";

// A call on its way: the callback to hand to whoever answers, and the wait for the answer.
class PendingCall {
public:
    explicit PendingCall(std::string what = "call") : slot_(std::make_shared<Slot>()), what_(std::move(what)) {}

    // The reply callback; it keeps the slot alive, so it may fire after this handle is gone.
    platform::ReplyFn reply_fn() const {
        return [slot = slot_](platform::Reply r) {
            std::lock_guard lock(slot->mu);
            if (!slot->reply) slot->reply = std::move(r);
            slot->cv.notify_all();
        };
    }

    // Whether the answer is in within `limit` (zero only looks). A call still pending is no fault.
    bool answered_within(std::chrono::milliseconds limit) const {
        std::unique_lock lock(slot_->mu);
        return slot_->cv.wait_for(lock, limit, [&] { return slot_->reply.has_value(); });
    }

    // The answer, waiting up to `limit`; without one the test fails and the answer is
    // {false, "<no answer>"}. May be asked again: the answer stays.
    platform::Reply wait(std::chrono::milliseconds limit = kAnswerLimit) const {
        if (answered_within(limit)) {
            std::lock_guard lock(slot_->mu);
            return *slot_->reply;
        }
        ADD_FAILURE() << what_ << ": no answer within " << limit.count() << " ms";
        return {false, kNoAnswer};
    }

private:
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<platform::Reply> reply;
    };
    std::shared_ptr<Slot> slot_;
    std::string what_;
};

// A request as a page sends it: `args_text` is the argument object's JSON text exactly as given,
// so that tests can send text that is no JSON at all.
inline platform::CommandRequest command_request(std::string command, std::string args_text = "{}",
                                                std::string window = "main") {
    return platform::CommandRequest{{std::move(window), true}, std::move(command), std::move(args_text), false};
}

// Starts a call and returns at once; wait on the handle for the answer.
inline PendingCall start_command(App& app, platform::CommandRequest request) {
    PendingCall pending(request.command);
    app.invoke(std::move(request), pending.reply_fn());
    return pending;
}
inline PendingCall start_command(App& app, std::string command, const Json& args = Json::object(),
                                 std::string window = "main") {
    return start_command(app, command_request(std::move(command), dump_json(args), std::move(window)));
}

// Calls and waits for the answer (sync and async commands alike).
inline platform::Reply call_command(App& app, platform::CommandRequest request,
                                    std::chrono::milliseconds limit = kAnswerLimit) {
    return start_command(app, std::move(request)).wait(limit);
}
inline platform::Reply call_command(App& app, std::string command, const Json& args = Json::object(),
                                    std::string window = "main") {
    return call_command(app, command_request(std::move(command), dump_json(args), std::move(window)));
}

// The answer of a call that must succeed, as JSON; null (and a failed test) when it was refused.
inline Json answer_json(const platform::Reply& reply, const std::string& what = "call") {
    EXPECT_TRUE(reply.ok) << what << ": " << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
}
inline Json answer_json(App& app, const std::string& command, const Json& args = Json::object(),
                        std::string window = "main") {
    return answer_json(call_command(app, command, args, std::move(window)), command);
}

// The refusal text of a call that must be refused; "<ok>" (and a failed test) when it succeeded.
inline std::string refusal_text(const platform::Reply& reply, const std::string& what = "call") {
    EXPECT_FALSE(reply.ok) << what << ": " << reply.body;
    return reply.ok ? "<ok>" : reply.body;
}
inline std::string refusal_text(App& app, const std::string& command, const Json& args = Json::object(),
                                std::string window = "main") {
    return refusal_text(call_command(app, command, args, std::move(window)), command);
}

// Argument text given where a JSON value is taken would go as one JSON string: build the
// request with command_request instead.
PendingCall start_command(App&, std::string, const char*, std::string = "main") = delete;
platform::Reply call_command(App&, std::string, const char*, std::string = "main") = delete;
Json answer_json(App&, const std::string&, const char*, std::string = "main") = delete;
std::string refusal_text(App&, const std::string&, const char*, std::string = "main") = delete;

}  // namespace orvane::app::testing
