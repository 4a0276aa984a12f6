// `boot_state`: the answers the main page would otherwise ask one after another before its first
// screen (the settings with the language, the owner, the sign-in state and the day zone), each
// made by the same body as its own command. The timer's snapshot is not among them: the screens
// ask it beside other reads they wait for all the same. A part that fails is null with its text
// under "failed", so the page asks that one again on its own.
#include "app/cmd/boot.hpp"

#include "app/cmd/profile.hpp"
#include "app/cmd/settings.hpp"
#include "app/cmd/sign_in.hpp"
#include "app/ground/app.hpp"
#include "app/ground/day.hpp"

namespace orvane::app::cmd {
namespace {

void put_boot_part(Json& out, const char* key, BodyResult part) {
    if (part) {
        out[key] = std::move(*part);
        return;
    }
    out[key] = nullptr;
    out["failed"][key] = std::move(part.error());
}

BodyResult boot_state(App& app, const Args&) {
    Json out = Json::object();
    const Args none;
    put_boot_part(out, "settings", settings_get_all(app, none));
    put_boot_part(out, "profile", profile_get(app, none));
    // The cached providers only: the boot never waits on the network.
    Args cached;
    cached.add("fresh", false);
    put_boot_part(out, "auth", auth_status(app, cached));
    out["day_zone"] = day_zone_offset();
    return out;
}

}  // namespace

void register_boot_commands(Dispatcher& d) { d.register_body("boot_state", &boot_state); }

}  // namespace orvane::app::cmd
