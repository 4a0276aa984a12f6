#include "app/exit.hpp"

#include "app/app.hpp"
#include "app/timer.hpp"

namespace orvane::app {

bool run_exit_steps(App& app) {
    if (!app.begin_exit()) return false;
    close_timer_at_exit(app);
    flush_activity(app);
    push_focus_state_at_exit(app);
    stop_watcher(app);
    return true;
}

void run_exit_routine(App& app) {
    if (!run_exit_steps(app)) return;
    if (app.services().loop != nullptr) app.services().loop->quit(0);
}

}  // namespace orvane::app
