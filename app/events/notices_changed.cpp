#include "app/notices_changed.hpp"

#include "app/app.hpp"

namespace orvane::app {

void emit_notifications_changed(App& app) { app.events().emit_all("notifications:changed", Json()); }

}  // namespace orvane::app
