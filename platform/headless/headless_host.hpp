// The headless host: JSON lines on stdin and stdout, for scripted use and end-to-end tests
// without a display. stdin is the one trusted controller, so a message's `window` member is the
// transport's identity (default "main").
//   in:  {"id":1,"window":"main","cmd":"settings_get_all","args":{}}
//   out: {"id":1,"ok":<answer>} or {"id":1,"err":"<text>"}   (async answers may come out of order)
//        {"event":"<name>","payload":<json>} ("window" added for an event to one window)
// The end of input asks the bound shell for the program's exit routine (exit code 0). A line
// longer than kMaxLine is refused with kLineTooLong and the lines after it still run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/fake/fake_windows.hpp"
#include "platform/host.hpp"

namespace orvane::platform {

// Above what any command takes (a picture's 8 MiB data address among them), so a line is never
// held in memory much beyond it.
inline constexpr size_t kMaxLine = 16 * 1024 * 1024;
inline constexpr std::string_view kLineTooLong = "bad request: a line is longer than 16 MiB";

class HeadlessHost final : public Host, public EventLoop, public EventListener {
public:
    HeadlessHost(std::istream& in, std::ostream& out);
    ~HeadlessHost() override;

    EventLoop& loop() override { return *this; }
    EventListener& listener() override { return *this; }
    WindowHost& windows() override { return windows_; }
    // Never a box: nobody may be kept waiting.
    MessageBox* message_box() override { return nullptr; }

    void post(std::function<void()> task) override;
    void quit(int exit_code) override;
    void deliver(const Event& event) override;

    // Runs the loop on the calling thread until the input ends or quit is asked; returns the
    // exit code. Application commands go to `sink`; the framework's event and window commands
    // are answered here after the sink's permission check.
    int run(CommandSink& sink) override;
    // Only the shell is kept: the end of input goes through its exit request.
    void bind(const PageSource* pages, ShellEvents* shell) override {
        (void)pages;
        shell_ = shell;
    }

    // One input line, as the loop handles it (public for tests).
    void handle_line(CommandSink& sink, const std::string& line);

private:
    struct Queue;
    void write_line(const std::string& line);

    std::istream& in_;
    std::ostream& out_;
    std::mutex out_mu_;
    std::shared_ptr<Queue> queue_;
    uint64_t next_listener_id_ = 1;
    FakeWindows windows_;
    ShellEvents* shell_ = nullptr;
};

}  // namespace orvane::platform
