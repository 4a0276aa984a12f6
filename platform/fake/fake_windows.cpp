// FakeWindows: window operations as a log and a little state.
#include "platform/fake/fake_windows.hpp"

namespace orvane::platform {

std::expected<void, std::string> FakeWindows::create(const WindowSettings& settings) {
    std::lock_guard lock(mu_);
    if (auto it = failures_.find(settings.label); it != failures_.end()) {
        std::string error = it->second;
        failures_.erase(it);
        return std::unexpected(error);
    }
    windows_[settings.label] = settings;
    if (settings.deferred) deferred_.insert(settings.label);
    else if (settings.visible) visible_.insert(settings.label);
    log_.push_back("create " + settings.label);
    return {};
}

bool FakeWindows::exists(std::string_view label) const {
    std::lock_guard lock(mu_);
    return windows_.contains(label);
}

void FakeWindows::build(std::string_view label) {
    if (auto it = deferred_.find(label); it != deferred_.end()) deferred_.erase(it);
}

void FakeWindows::prepare(std::string_view label) {
    std::lock_guard lock(mu_);
    build(label);
}

bool FakeWindows::is_built(std::string_view label) const {
    std::lock_guard lock(mu_);
    return windows_.contains(label) && !deferred_.contains(label);
}

void FakeWindows::note(std::string_view op, std::string_view label) {
    log_.push_back(std::string(op) + " " + std::string(label));
}

void FakeWindows::show(std::string_view label) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return;
    build(label);
    visible_.emplace(label);
    note("show", label);
}

void FakeWindows::hide(std::string_view label) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return;
    if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
    note("hide", label);
}

void FakeWindows::unminimize(std::string_view label) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return;
    build(label);
    if (auto it = minimized_.find(label); it != minimized_.end()) minimized_.erase(it);
    note("unminimize", label);
}

void FakeWindows::minimize(std::string_view label) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return;
    minimized_.emplace(label);
    note("minimize", label);
}

std::expected<void, std::string> FakeWindows::set_size(std::string_view label, LogicalSize size) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected("window not found");
    if (auto f = size_failures_.find(label); f != size_failures_.end()) {
        std::string error = f->second;
        size_failures_.erase(f);
        return std::unexpected(error);
    }
    build(label);
    it->second.size = size;
    note("size", label);
    return {};
}

void FakeWindows::set_always_on_top(std::string_view label, bool on_top) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second.always_on_top = on_top;
    note(on_top ? "on_top" : "not_on_top", label);
}

std::optional<bool> FakeWindows::is_visible(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return std::nullopt;
    return visible_.contains(label);
}

std::optional<bool> FakeWindows::is_minimized(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return std::nullopt;
    return minimized_.contains(label);
}

std::optional<bool> FakeWindows::is_focused(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return std::nullopt;
    return focused_.contains(label);
}

void FakeWindows::set_focused(std::string_view label, bool focused) {
    std::lock_guard lock(mu_);
    if (focused)
        focused_.emplace(label);
    else if (auto it = focused_.find(label); it != focused_.end())
        focused_.erase(it);
}

std::optional<LogicalSize> FakeWindows::size(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.size;
}

bool FakeWindows::on_top(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.always_on_top;
}

void FakeWindows::fail_size(std::string label, std::string error) {
    std::lock_guard lock(mu_);
    size_failures_[std::move(label)] = std::move(error);
}

void FakeWindows::set_focus(std::string_view label) {
    std::lock_guard lock(mu_);
    if (!windows_.contains(label)) return;
    build(label);
    note("focus", label);
}

void FakeWindows::set_title(std::string_view label, std::string_view title) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second.title = std::string(title);
    note("title", label);
}

bool FakeWindows::visible(std::string_view label) const {
    std::lock_guard lock(mu_);
    return visible_.contains(label);
}

std::string FakeWindows::title(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? std::string() : it->second.title;
}

std::vector<std::string> FakeWindows::log() const {
    std::lock_guard lock(mu_);
    return log_;
}

void FakeWindows::fail_create(std::string label, std::string error) {
    std::lock_guard lock(mu_);
    failures_[std::move(label)] = std::move(error);
}

}  // namespace orvane::platform
