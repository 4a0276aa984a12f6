#include "app/shared_focus/commands.hpp"

#include "app/ground/app.hpp"
#include "app/shared_focus/shared_focus_conflict.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"

namespace orvane::app::cmd {

void register_shared_focus_commands(Dispatcher& d) {
    d.register_body("shared_action_status", [](App& app, const Args&) -> BodyResult { return shared_action_status(app); });
    d.register_body("timer_conflict", [](App&, const Args&) -> BodyResult { return timer_conflict_payload(); });
}

}  // namespace orvane::app::cmd
