// Windows kept as records: what was created, which are visible, their titles and the order of
// operations, for tests and for the hosts that have no screen.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/windows.hpp"

namespace orvane::platform {

class FakeWindows final : public WindowHost {
public:
    std::expected<void, std::string> create(const WindowSettings& settings) override;
    bool exists(std::string_view label) const override;
    void prepare(std::string_view label) override;
    bool is_built(std::string_view label) const override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void unminimize(std::string_view label) override;
    void set_focus(std::string_view label) override;
    void set_title(std::string_view label, std::string_view title) override;
    std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) override;
    void set_always_on_top(std::string_view label, bool on_top) override;
    void minimize(std::string_view label) override;
    std::optional<bool> is_visible(std::string_view label) const override;
    std::optional<bool> is_minimized(std::string_view label) const override;
    std::optional<bool> is_focused(std::string_view label) const override;
    // What is_focused answers for an existing window (tests); false until set.
    void set_focused(std::string_view label, bool focused);

    bool visible(std::string_view label) const;
    std::string title(std::string_view label) const;
    std::vector<std::string> log() const;
    std::optional<LogicalSize> size(std::string_view label) const;
    bool on_top(std::string_view label) const;
    // The next set_size of this label fails with `error`.
    void fail_size(std::string label, std::string error);
    // The next create of this label fails with `error`.
    void fail_create(std::string label, std::string error);

private:
    void note(std::string_view op, std::string_view label);
    // What builds a deferred window in a real host: the record only forgets that it was deferred.
    void build(std::string_view label);
    mutable std::mutex mu_;
    std::map<std::string, WindowSettings, std::less<>> windows_;
    std::set<std::string, std::less<>> visible_;
    std::set<std::string, std::less<>> minimized_;
    std::set<std::string, std::less<>> focused_;
    std::set<std::string, std::less<>> deferred_;
    std::map<std::string, std::string, std::less<>> size_failures_;
    std::vector<std::string> log_;
    std::map<std::string, std::string, std::less<>> failures_;
};

}  // namespace orvane::platform
