// Telling the front end that the notification list changed ("notifications:changed"). The
// notification centre is not built yet: until it lands this sends nothing.
#pragma once

namespace orvane::app {

class App;

void emit_notifications_changed(App& app);

}  // namespace orvane::app
