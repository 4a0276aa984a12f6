#include "app/enforcement_config.hpp"

#include "app/state.hpp"

namespace orvane::app {

// Stand-ins: the enforcement configuration replaces this file.
std::expected<void, std::string> reload_enforcement(AppState&) { return {}; }
void clear_enforcement_targets(AppState&) {}

}  // namespace orvane::app
