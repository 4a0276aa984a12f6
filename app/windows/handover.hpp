// The hand-over of a break that started by itself: the main window told, then the mini window.
#pragma once

#include "app/dispatch/json.hpp"

namespace orvane::app {

class App;

// timer:open to main, the watcher's skip flag, then mini_open on the event loop. Safe from the
// watcher's thread.
void emit_timer_open(App& app, const Json& snapshot);

}  // namespace orvane::app
