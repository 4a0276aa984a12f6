// The one exit routine: every way out (the tray's "Выход", the end of headless input, a signal)
// comes here, and only the first call runs it. It closes what the day still holds open, stops
// the background work, then ends the host's loop with 0.
#pragma once

namespace orvane::app {

class App;

// Runs the exit steps in order, then quits the loop with 0. Later calls do nothing. Each step is
// declared by its own module: the sign-in's session saved (account/auth.hpp), the open segment
// closed and recorded (timer/timer.hpp), the activity interval written (enforcement/activity.hpp),
// the shared timer released (shared_focus/shared_focus_release.hpp), the watcher stopped after
// its running pass (watcher/watcher.hpp).
void run_exit_routine(App& app);

// The same steps without the quit, for the restart after an update, which ends the process
// itself. False when another way out has run them already.
bool run_exit_steps(App& app);

// After the loop ended: nothing waits on the service from here. The requests of commands in
// flight, of the sync check, of the shared timer and of the background tasks stop at once; a
// token renewal already sent keeps its short grace (see Auth::stop_requests).
void stop_service_requests(App& app);

}  // namespace orvane::app
