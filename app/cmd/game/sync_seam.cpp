// Stand-in until the sync exchange lands: no exchange runs before a spend, and the spend is
// decided on the local ledger.
#include "app/cmd/game/spend.hpp"

namespace orvane::app::game {

void sync_before_spending(App&) {}

}  // namespace orvane::app::game
