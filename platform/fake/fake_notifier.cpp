#include "platform/fake/fake_notifier.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace orvane::platform {

void FakeNotifier::show(DesktopNotice notice, Done done) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        error = failure_;
        if (!error) {
            if (!log_.empty()) {
                nlohmann::ordered_json line{{"title", notice.title}, {"body", notice.body}};
                std::ofstream(log_, std::ios::app) << line.dump() << '\n';
            }
            shown_.push_back(std::move(notice));
        }
    }
    if (done) done(std::move(error));
}

void FakeNotifier::on_activate(std::function<void()> activate) {
    std::lock_guard lock(mu_);
    activate_ = std::move(activate);
}

void FakeNotifier::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    activate_ = nullptr;
}

void FakeNotifier::fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
}

void FakeNotifier::log_to(std::string path) {
    std::lock_guard lock(mu_);
    log_ = std::move(path);
}

std::vector<DesktopNotice> FakeNotifier::shown() const {
    std::lock_guard lock(mu_);
    return shown_;
}

void FakeNotifier::click() {
    std::function<void()> activate;
    {
        std::lock_guard lock(mu_);
        activate = activate_;
    }
    if (activate) activate();
}

std::unique_ptr<FakeNotifier> fake_notifier_from_env() {
    auto fake = std::make_unique<FakeNotifier>();
    const char* v = std::getenv("ORVANE_FAKE_NOTIFY");
    if (v == nullptr || *v == '\0') return fake;
    if (std::string_view(v) == "fail")
        fake->fail_with("уведомления отключены в тесте");
    else
        fake->log_to(v);
    return fake;
}

}  // namespace orvane::platform
