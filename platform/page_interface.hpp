// The page-interface object every page finds before its own scripts run:
//   window.__ORVANE__.core.invoke(command, args)  -> promise of the answer, rejected with the text
//   window.__ORVANE__.event.listen(name, handler) -> promise of the unlisten function; the
//                                                    handler receives {event, id, payload}
// Elements marked data-orvane-drag-region move their window (where the host allows it).
// One script per transport; both share the object's code.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform {

// Desktop: the "orvane" script-message handler with reply; events arrive through
// __ORVANE_DELIVER__(name, payloadJson), called by the host with arguments.
std::string desktop_page_interface();

// Serve: a WebSocket to ws://<page's host>/ipc?k=<the page's own ?k>.
std::string serve_page_interface();

// Where the serve host serves its script, and the tag it puts first in each page's head.
inline constexpr std::string_view kServeInterfacePath = "/__orvane__/interface.js";
std::string insert_first_script(std::string_view html, std::string_view script_src);

}  // namespace orvane::platform
