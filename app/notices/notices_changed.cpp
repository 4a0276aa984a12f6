#include "app/notices/notices_changed.hpp"

#include "app/ground/app.hpp"

namespace orvane::app {

void emit_notifications_changed(App& app) { app.events().emit_all("notifications:changed", Json()); }

}  // namespace orvane::app
