// The release of the shared timer at exit: an owner whose timer the exit handling stopped tells
// the service it shares nothing any more, so following devices stop mirroring it. The exit
// waits at most 2 s for it; an open-ended focus the exit leaves running stays shared.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace orvane::app {

class App;

inline constexpr std::chrono::milliseconds kReleaseLimit{2000};

struct ReleaseInputs {
    uint64_t generation = 0;
    std::string base;
    std::filesystem::path data_dir;
    std::string device_id;
};

// One exchange: GET /focus/state (no query), then, when it names this device as the owner,
// POST /focus/state {device_id, revision as received, payload null}. Through the sign-in's own
// client, with the token held now: the exit starts no renewal.
std::expected<void, std::string> push_focus_state(App& app, const ReleaseInputs& in, const std::atomic<bool>* cancel);
// The exchange under `limit`, its outcome dropped.
void push_focus_state_within(App& app, const ReleaseInputs& in, std::chrono::milliseconds limit = kReleaseLimit);
// The exit step: the release above for an owner whose timer the exit stopped.
void push_focus_state_at_exit(App& app);

}  // namespace orvane::app
