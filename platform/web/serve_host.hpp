// The serve host: the embedded pages on 127.0.0.1 for any browser, commands and events over a
// WebSocket. Each window has its own random secret, carried in the page address as ?k=<secret>
// and by the page interface to /ipc?k=<secret>; the secret names the window. Requests must name
// this host in Host (no DNS rebinding), and the socket's Origin must be this host's own.
#pragma once

#include <expected>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fake/fake_windows.hpp"
#include "platform/host.hpp"

namespace orvane::platform {

// The windows of the serve host: records as the fakes keep them, plus a secret per window.
class ServeWindows final : public WindowHost {
public:
    std::expected<void, std::string> create(const WindowSettings& settings) override;
    bool exists(std::string_view label) const override { return record_.exists(label); }
    // The browser loads every page itself: nothing to build later.
    void prepare(std::string_view label) override { record_.prepare(label); }
    bool is_built(std::string_view label) const override { return record_.is_built(label); }
    void show(std::string_view label) override { record_.show(label); }
    void hide(std::string_view label) override { record_.hide(label); }
    void unminimize(std::string_view label) override { record_.unminimize(label); }
    void set_focus(std::string_view label) override { record_.set_focus(label); }
    void set_title(std::string_view label, std::string_view title) override { record_.set_title(label, title); }
    std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) override {
        return record_.set_size(label, size);
    }
    void set_always_on_top(std::string_view label, bool on_top) override { record_.set_always_on_top(label, on_top); }
    void minimize(std::string_view label) override { record_.minimize(label); }
    std::optional<bool> is_visible(std::string_view label) const override { return record_.is_visible(label); }
    std::optional<bool> is_minimized(std::string_view label) const override { return record_.is_minimized(label); }
    std::optional<bool> is_focused(std::string_view label) const override { return record_.is_focused(label); }

    // The window a secret names; compared in constant time.
    std::optional<std::string> window_of(std::string_view secret) const;
    struct Entry {
        std::string label;
        std::string page;  // "index.html"
        std::string secret;
    };
    std::vector<Entry> entries() const;

private:
    FakeWindows record_;
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
};

// 32 random bytes as 64 lower-case hex digits, from the kernel's generator.
std::string random_secret();

class ServeHost final : public Host, public EventLoop, public EventListener {
public:
    // Listens on 127.0.0.1:`port` (0: a free port). `out` receives the addresses to open.
    static std::expected<std::unique_ptr<ServeHost>, std::string> open(uint16_t port, std::ostream& out);
    ~ServeHost() override;

    EventLoop& loop() override { return *this; }
    EventListener& listener() override { return *this; }
    WindowHost& windows() override { return windows_; }
    MessageBox* message_box() override { return nullptr; }
    void bind(const PageSource* pages, ShellEvents* shell) override;

    void post(std::function<void()> task) override;
    void quit(int exit_code) override;
    void deliver(const Event& event) override;

    // Prints one address per window ("main: http://127.0.0.1:P/index.html?k=…"), then serves
    // until quit.
    int run(CommandSink& sink) override;

    uint16_t port() const;
    ServeWindows& serve_windows() { return windows_; }

    struct Impl;

private:
    ServeHost(std::unique_ptr<Impl> impl, std::ostream& out);
    std::unique_ptr<Impl> impl_;
    std::ostream& out_;
    ServeWindows windows_;
};

}  // namespace orvane::platform
