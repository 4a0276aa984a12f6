// The set-up sequence that runs once on the event-loop thread before the first window shows:
// data folder, profile database, cached settings, AppState, windows. Each later module adds its
// steps at their places.
#pragma once

#include <expected>
#include <string>

#include "app/ground/app.hpp"

namespace orvane::app {

std::expected<void, std::string> run_setup(App& app);

// Second start: bring main forward (each step's failure ignored) and hide mini.
void show_main_window(App& app);

}  // namespace orvane::app
