#include <fmt/format.h>

#include "platform/overlay_desk.hpp"

namespace orvane::platform {

std::optional<ForegroundWindow> FakeOverlayDesk::foreground_window() {
    std::lock_guard lock(mu_);
    return foreground_;
}

std::optional<uint64_t> FakeOverlayDesk::foreground_of_other_process() {
    std::lock_guard lock(mu_);
    if (!foreground_ || own_ || foreground_->handle == 0) return std::nullopt;
    return foreground_->handle;
}

std::optional<ScreenRect> FakeOverlayDesk::monitor_rect(uint64_t) {
    std::lock_guard lock(mu_);
    return monitor_;
}

void FakeOverlayDesk::fit_overlay_to_monitor(const ScreenRect& r) {
    note(fmt::format("fit {},{} {}x{}", r.left, r.top, r.width, r.height));
}

bool FakeOverlayDesk::overlay_needs_reassert() {
    std::lock_guard lock(mu_);
    return needs_reassert_;
}

void FakeOverlayDesk::force_window_front(std::function<void(bool)> done) {
    note("front");
    bool ok = false;
    {
        std::lock_guard lock(mu_);
        ok = front_ok_;
    }
    if (done) done(ok);
}

void FakeOverlayDesk::focus_window(uint64_t window, std::function<void(bool)> done) {
    note(fmt::format("focus {}", window));
    bool ok = false;
    {
        std::lock_guard lock(mu_);
        ok = focus_ok_;
    }
    if (done) done(ok);
}

void FakeOverlayDesk::set_keyboard_grab(bool on) {
    {
        std::lock_guard lock(mu_);
        grabbed_ = on;
    }
    note(on ? "grab on" : "grab off");
}

void FakeOverlayDesk::set_foreground(std::optional<ForegroundWindow> window, bool own_process) {
    std::lock_guard lock(mu_);
    foreground_ = std::move(window);
    own_ = own_process;
}

void FakeOverlayDesk::set_monitor(std::optional<ScreenRect> rect) {
    std::lock_guard lock(mu_);
    monitor_ = rect;
}

void FakeOverlayDesk::set_needs_reassert(bool needs) {
    std::lock_guard lock(mu_);
    needs_reassert_ = needs;
}

void FakeOverlayDesk::set_front_result(bool ok) {
    std::lock_guard lock(mu_);
    front_ok_ = ok;
}

void FakeOverlayDesk::set_focus_result(bool ok) {
    std::lock_guard lock(mu_);
    focus_ok_ = ok;
}

std::vector<std::string> FakeOverlayDesk::log() const {
    std::lock_guard lock(mu_);
    return log_;
}

void FakeOverlayDesk::clear_log() {
    std::lock_guard lock(mu_);
    log_.clear();
}

bool FakeOverlayDesk::grabbed() const {
    std::lock_guard lock(mu_);
    return grabbed_;
}

void FakeOverlayDesk::note(std::string line) {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(line));
}

}  // namespace orvane::platform
