// The signals a session sends to end a program (SIGTERM at log-out, SIGHUP when the terminal
// goes, SIGINT for Ctrl+C), turned into one exit request. The handler only writes a byte to a
// pipe; a thread of its own reads it and calls the request, which the caller posts to its loop.
// A second signal ends the process at once, even while the exit routine is still running.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orvane::platform {

class ExitSignals {
public:
    // Catches the three signals until destroyed. `request` runs on the reader thread, once,
    // for the first signal; it must only hand the work over (post to the loop).
    static std::expected<std::unique_ptr<ExitSignals>, std::string> install(std::function<void()> request);
    // Stops the reader and gives the signals back their default action.
    ~ExitSignals();

    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    ExitSignals() = default;
    std::thread reader_;
};

}  // namespace orvane::platform
