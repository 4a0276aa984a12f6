#include "app/shell/exit.hpp"

#include "app/account/auth.hpp"
#include "app/ground/app.hpp"
#include "app/shared_focus/remote_focus_tasks.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_release.hpp"
#include "app/timer/timer.hpp"
#include "app/watcher/watcher.hpp"

namespace orvane::app {

bool run_exit_steps(App& app) {
    if (!app.begin_exit()) return false;
    // The whole exit stays short: a renewal's grace runs beside the steps, not after them.
    if (Auth* auth = app.auth()) auth->begin_exit_grace();
    save_session_at_exit(app);
    close_timer_at_exit(app);  // closes the activity interval too
    push_focus_state_at_exit(app);
    stop_watcher(app);
    return true;
}

void run_exit_routine(App& app) {
    if (!run_exit_steps(app)) return;
    if (app.services().loop != nullptr) app.services().loop->quit(0);
}

void stop_service_requests(App& app) {
    if (Auth* auth = app.auth()) auth->stop_requests();
    app.background_tasks().stop();
    stop_shared_focus(app);
}

}  // namespace orvane::app
