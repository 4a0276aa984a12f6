#include "app/windows/handover.hpp"

#include "app/ground/app.hpp"
#include "app/windows/mini.hpp"

namespace orvane::app {

void emit_timer_open(App& app, const Json& snapshot) {
    app.events().emit_to("main", "timer:open", snapshot);
    opened_for_break().store(true);
    if (app.services().loop != nullptr) app.services().loop->post([&app] { mini_open(app); });
}

}  // namespace orvane::app
