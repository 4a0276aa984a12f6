// The state pull: about once a second the shared state is read from the service; the owner
// carries out other devices' actions and publishes its timer, a follower installs the owner's
// timer, and two running timers that collide become a conflict for the user. Each pull also
// settles this device's focus requests from their receipts, hands diagnostic probes on and
// gives the request replay its context.
#pragma once

#include <atomic>
#include <expected>
#include <string>

namespace orvane::app {

class App;
class PullContextChannel;

using FocusPullResult = std::expected<void, std::string>;

// One pull. `contexts` receives the pull context of an accepted document (none: not published);
// `cancel` set stops a transfer in flight.
FocusPullResult pull_focus_state(App& app, PullContextChannel* contexts, const std::atomic<bool>* cancel = nullptr);

// The task body: a pull at once, then one after a second or a wake, until `stop`. A failure is
// one line "общий фокус: …" on stderr. While nobody is signed in it waits for a wake only.
void focus_state_loop(App& app, PullContextChannel& contexts, const std::atomic<bool>& stop);

}  // namespace orvane::app
