// A desktop notification through the host's notifier. It returns at once; `done` gets the
// failure text (no notifier counts as a failure) or none, possibly later and on another thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvane::app {

class App;

void show_system_notification(App& app, std::string title, std::string body,
                              std::function<void(std::optional<std::string> error)> done);

}  // namespace orvane::app
