#include "app/cmd/usage.hpp"

namespace orvane::app::cmd {

void register_usage_commands(Dispatcher& d) {
    d.register_body("usage_ingest", [](App&, const Args&) -> BodyResult { return Json(0); });
}

}  // namespace orvane::app::cmd
