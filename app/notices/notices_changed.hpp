// Telling the front end that the notification list changed ("notifications:changed", payload
// null): the bell rereads its count and its list.
#pragma once

namespace orvane::app {

class App;

void emit_notifications_changed(App& app);

}  // namespace orvane::app
