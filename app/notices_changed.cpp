#include "app/notices_changed.hpp"

namespace orvane::app {

// The notification centre's module replaces this with the event.
void emit_notifications_changed(App&) {}

}  // namespace orvane::app
