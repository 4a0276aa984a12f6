// One call through the whole road of the application, waited for also when its body runs as an
// asynchronous task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "app/ground/app.hpp"

namespace orvane::app::testing {

inline platform::Reply call_and_wait(App& app, const std::string& command, const Json& args = Json::object()) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<platform::Reply> out;
    app.invoke(platform::CommandRequest{{"main", true}, command, dump_json(args), false}, [&](platform::Reply r) {
        std::lock_guard lock(mu);
        out = std::move(r);
        cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return out.has_value(); });
    return out.value_or(platform::Reply{false, "<no answer>"});
}

}  // namespace orvane::app::testing
