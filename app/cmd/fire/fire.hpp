// The fire's and the meadow's commands: the guest at the fire, the diary, the journal, the
// evening's guests, the rare guest's hint, the meadow's seed and its picture.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/dispatch/dispatch.hpp"

namespace orvane::app::cmd {

void register_fire_commands(Dispatcher& d);

}  // namespace orvane::app::cmd

namespace orvane::app::fire {

// The bytes of a "data:image/png;base64," address, checked in order: the prefix, the 8 MiB cap
// on the base64 text, strict decoding, the PNG signature. The error is the Russian refusal.
std::expected<std::string, std::string_view> decode_png_data_url(std::string_view url);

}  // namespace orvane::app::fire
