// The profile commands: the profile's name and picture, facts about the open database, its copy.
#pragma once

#include <string_view>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_profile_commands(Dispatcher& d);

// The body of `profile_get`; the page's boot answer carries it too.
BodyResult profile_get(App& app, const Args& args);

// A data URL of a PNG or JPEG in base64, at most 409,600 bytes: the Russian refusal, else none.
std::optional<std::string_view> avatar_refusal(std::string_view avatar);

}  // namespace orvane::app::cmd
