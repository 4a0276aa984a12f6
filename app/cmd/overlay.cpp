#include "app/cmd/overlay.hpp"

#include "app/app.hpp"
#include "app/overlay.hpp"

namespace orvane::app::cmd {

void register_overlay_commands(Dispatcher& d) {
    d.register_body("overlay_dismiss", [](App& app, const Args&) -> BodyResult {
        dismiss_overlay(app);
        return Json(nullptr);
    });
}

}  // namespace orvane::app::cmd
