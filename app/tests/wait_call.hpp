// One call through the whole command road of a test app, waited for: answers of tasks too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "app/tests/test_app.hpp"

namespace orvane::app::testing {

inline platform::Reply wait_call(TestApp& t, std::string command, std::string args = "{}",
                                 std::chrono::seconds limit = std::chrono::seconds(40)) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<platform::Reply> out;
    t.app->invoke(platform::CommandRequest{{"main", true}, std::move(command), std::move(args), false},
                  [&](platform::Reply r) {
                      std::lock_guard lock(mu);
                      out = std::move(r);
                      cv.notify_one();
                  });
    std::unique_lock lock(mu);
    cv.wait_for(lock, limit, [&] { return out.has_value(); });
    return out.value_or(platform::Reply{false, "<no answer>"});
}

}  // namespace orvane::app::testing
