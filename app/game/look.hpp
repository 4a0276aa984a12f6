// The chosen appearance: a palette and a sky per timer phase and six single slots, each a code of
// the shop catalogue kept in settings. A stored value that names no good of the slot's kind reads
// as the slot's default and is left as it is.
#pragma once

#include <string>

#include "app/days/limits.hpp"
#include "core/gamification/shop.hpp"

namespace orvane::app {
class App;
}

namespace orvane::app::game {

struct PhaseLook {
    std::string palette;
    std::string sky;
    bool operator==(const PhaseLook&) const = default;
};

struct Look {
    PhaseLook focus{"terra", "dawn"};
    PhaseLook break_short{"salvia", "dawn"};
    PhaseLook break_long{"lagoon", "dawn"};
    PhaseLook custom{"plum", "dawn"};  // fixed: the custom segment has its own colours
    std::string frame = "plain";
    std::string portrait = "own";
    std::string sun = "simple";
    std::string chime = "classic";
    std::string badge = "none";
    std::string meadow = "lug";
    bool operator==(const Look&) const = default;
};

Out<Look> read_look(storage::Store& store);
Json look_json(const Look& look);
// The code the look holds in the slot of `kind` for `phase` (none for a single slot).
std::string look_slot_value(const Look& look, core::GoodKind kind, std::optional<std::string_view> phase);

// Reads the look again and sends `look:changed`; nothing is sent when the read fails.
void emit_look_changed(App& app, storage::Store& store);

inline constexpr size_t kCustomTitleMaxChars = 24;

}  // namespace orvane::app::game
