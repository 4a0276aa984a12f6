// Activity recording: the watcher's samples fed to the state's tracker, every interval that
// closes stored, and the open interval cut when a segment is recorded, at exit and before the
// open database stops being the current one. All of it with the state's lock held.
#pragma once

#include <optional>
#include <string>

#include "app/ground/state.hpp"
#include "core/activity.hpp"
#include "core/time.hpp"

namespace orvane::app {

class App;

// One tick's sample; the failed insert's text (the interval is then lost: the tracker moved on).
std::optional<std::string> record_activity(AppState& state, core::UtcTime now, const core::ActivitySample& sample);
// The open interval cut at `at` and stored; the failed insert's text.
std::optional<std::string> flush_activity(AppState& state, core::UtcTime at);
// The same cut, as the segment recording asks for it, so an interval never spans two segments.
std::optional<std::string> flush_activity_interval(AppState& state, core::UtcTime at);
// The exit step: the open interval cut now and stored, under the lock; a failure is logged.
void flush_activity(App& app);

}  // namespace orvane::app
