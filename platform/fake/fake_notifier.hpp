// A notifier for tests and the hosts without a desktop: it shows nothing and answers at once.
// ORVANE_FAKE_NOTIFY scripts it: "fail" makes every show fail; any other value names a file that
// gets one JSON line per shown notification ({"title":…,"body":…}).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.hpp"

namespace orvane::platform {

class FakeNotifier final : public Notifier {
public:
    FakeNotifier() = default;
    void show(DesktopNotice notice, Done done) override;
    void on_activate(std::function<void()> activate) override;
    void close() override;

    // Test controls: a failure text for every later show (none: they succeed), the record, a click.
    void fail_with(std::optional<std::string> text);
    void log_to(std::string path);
    std::vector<DesktopNotice> shown() const;
    void click();

private:
    mutable std::mutex mu_;
    std::vector<DesktopNotice> shown_;
    std::optional<std::string> failure_;
    std::string log_;
    std::function<void()> activate_;
    bool closed_ = false;
};

// The fake as ORVANE_FAKE_NOTIFY describes it.
std::unique_ptr<FakeNotifier> fake_notifier_from_env();

}  // namespace orvane::platform
