#include "platform/linux/canberra_sound.hpp"

#include <canberra.h>

namespace orvane::platform {

CanberraSound::~CanberraSound() {
    if (context_ != nullptr) ca_context_destroy(context_);
}

std::expected<void, std::string> CanberraSound::warning_beep() {
    std::lock_guard lock(mu_);
    if (context_ == nullptr) {
        ca_context* made = nullptr;
        if (int rc = ca_context_create(&made); rc != CA_SUCCESS) return std::unexpected(std::string(ca_strerror(rc)));
        context_ = made;
    }
    // Plays asynchronously; the context lives on so the sound is not cut short.
    const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, "dialog-warning", CA_PROP_EVENT_DESCRIPTION,
                                   "warning", nullptr);
    if (rc != CA_SUCCESS) return std::unexpected(std::string(ca_strerror(rc)));
    return {};
}

}  // namespace orvane::platform
