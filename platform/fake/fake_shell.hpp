// A tray and an event loop as records, for tests of the shell: the tray keeps its items and
// tooltip, the loop keeps posted tasks until asked to run them and remembers a quit.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.hpp"

namespace orvane::platform {

class FakeTray final : public Tray {
public:
    std::expected<void, std::string> build(const TrayContent& content) override {
        if (fail_build) return std::unexpected(*fail_build);
        content_ = content;
        built_ = true;
        return {};
    }
    bool built() const override { return built_; }
    void set_item_text(std::string_view id, std::string_view text) override {
        for (TrayItem& item : content_.items)
            if (item.id == id) item.text = std::string(text);
    }
    void set_tooltip(std::string_view tooltip) override { content_.tooltip = std::string(tooltip); }
    const TrayContent& content() const { return content_; }
    std::optional<std::string> fail_build;

private:
    TrayContent content_;
    bool built_ = false;
};

class FakeLoop final : public EventLoop {
public:
    void post(std::function<void()> task) override {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
    }
    void quit(int exit_code) override {
        std::lock_guard lock(mu_);
        quit_code_ = exit_code;
        ++quits_;
    }
    // Runs what was posted so far, in order.
    void run_posted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mu_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) t();
    }
    std::optional<int> quit_code() const {
        std::lock_guard lock(mu_);
        return quit_code_;
    }
    int quits() const {
        std::lock_guard lock(mu_);
        return quits_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::function<void()>> tasks_;
    std::optional<int> quit_code_;
    int quits_ = 0;
};

}  // namespace orvane::platform
