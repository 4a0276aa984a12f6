#include "app/cmd/settings.hpp"

namespace orvane::app::cmd {

void register_settings_commands(Dispatcher&) {}

}  // namespace orvane::app::cmd
