#include "app/exit.hpp"

#include "app/app.hpp"

namespace orvane::app {

void run_exit_routine(App& app) {
    if (!app.begin_exit()) return;
    close_timer_at_exit(app);
    flush_activity(app);
    push_focus_state_at_exit(app);
    stop_watcher(app);
    if (app.services().loop != nullptr) app.services().loop->quit(0);
}

// Not built yet: the timer, the watcher and shared focus fill these.
void close_timer_at_exit(App&) {}
void flush_activity(App&) {}
void push_focus_state_at_exit(App&) {}
void stop_watcher(App&) {}

}  // namespace orvane::app
