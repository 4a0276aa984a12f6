// The bodies of the game's commands, registered together by register_game_commands.
#pragma once

#include "app/dispatch/dispatch.hpp"
#include "app/ground/app.hpp"

namespace orvane::app::game {

inline core::UtcTime now_of(App& app) { return app.services().clock->now_utc(); }

BodyResult look_state(App& app, const Args& args);
BodyResult profile_set_title(App& app, const Args& args);
BodyResult game_state(App& app, const Args& args);
BodyResult shop_state(App& app, const Args& args);
BodyResult shop_pick(App& app, const Args& args);
BodyResult shop_wish(App& app, const Args& args);
BodyResult shop_buy(App& app, const Args& args);
BodyResult game_spend_token(App& app, const Args& args);
BodyResult overlay_spend_token(App& app, const Args& args);
// chain_mend, game_buy_rank, game_buy_freeze: retired, always the refusal.
BodyResult retired_purchase(App& app, const Args& args);

}  // namespace orvane::app::game
