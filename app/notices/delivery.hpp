// Notice delivery: the one road of every notice. Each one is dropped, stored in the bell, folded
// into a bundle (focus summary, day digest, reminder group), shown now, or held while a focus
// runs. Runs under the AppState lock; storage failures are logged and never stop it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/events/event_payloads.hpp"
#include "app/ground/state.hpp"
#include "core/time.hpp"

namespace orvane::app::notices {

enum class Route : uint8_t { dropped, focus_summary, day_digest, reminders, replace_open, bell_only, single };
Route route_of(std::string_view kind);

// The bundle a grouped notice goes to and its key (the row's link).
struct BundleRef {
    std::string_view kind;
    std::string key;
};
BundleRef bundle_of(const AppState& state, const Notice& n, core::UtcTime now);

// Steps 1 to 4 of delivery: stores what goes to the bell and answers what would be shown, in order,
// leaving `held_notices` alone. The sync run stores its error notice through it.
std::vector<Notice> store_notices(AppState& state, std::vector<Notice> notices, core::UtcTime now);

// The whole delivery: with `in_focus` only urgent notices come back and the rest are held; without,
// the held ones come first and the list is emptied.
std::vector<Notice> deliver_notices(AppState& state, std::vector<Notice> notices, bool in_focus, core::UtcTime now);

// Whether a notice of the list would reach the bell (decided before delivery: a dropped or bundled
// notice counts too).
bool any_to_bell(const std::vector<Notice>& notices);

}  // namespace orvane::app::notices
