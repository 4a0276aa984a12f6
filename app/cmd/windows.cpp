#include "app/cmd/windows.hpp"

namespace orvane::app::cmd {

void register_window_commands(Dispatcher& d) {
    // The theme module sends this so a phone's system bars follow the theme; a desktop has
    // none, so it decodes `night` and changes nothing.
    d.register_body("window_bars", [](App&, const Args& args) -> BodyResult {
        (void)args.flag("night");
        return Json(nullptr);
    });
}

}  // namespace orvane::app::cmd
