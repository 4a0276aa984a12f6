// Whether the main window is before the user: what the warnings and the notices ask before they
// choose between the page and a desktop notification.
#pragma once

namespace orvane::app {

class App;

// "main" exists, is visible and has the keyboard focus.
bool main_window_in_front(App& app);
// The same and not minimised.
bool main_window_in_view(App& app);

}  // namespace orvane::app
