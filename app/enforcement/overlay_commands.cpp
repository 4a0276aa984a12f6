#include "app/enforcement/overlay_commands.hpp"

#include "app/enforcement/overlay.hpp"
#include "app/ground/app.hpp"

namespace orvane::app::cmd {

void register_overlay_commands(Dispatcher& d) {
    d.register_body("overlay_dismiss", [](App& app, const Args&) -> BodyResult {
        dismiss_overlay(app);
        return Json(nullptr);
    });
}

}  // namespace orvane::app::cmd
