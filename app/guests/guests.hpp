// Guests at the fire: the admission at a completed focus, the watcher step that brings the
// guest 20 s into the following break, the fire's reset, the guest's mood while a focus runs,
// and the titles and hints of variants and appearance rules in the interface language.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/json.hpp"
#include "app/ground/state.hpp"
#include "core/gamification/fire.hpp"
#include "core/i18n.hpp"
#include "core/pomodoro.hpp"
#include "core/time.hpp"

namespace orvane::app::fire {

enum class GuestMood : uint8_t { calm, wary, fled };
std::string_view guest_mood_name(GuestMood mood);
// Violations of the running focus, one forgiven by a completed cooldown practice since its start.
GuestMood guest_mood(int64_t violations, bool cooldown_done);
// The timer's `visitor`: the running focus's mood, else fled while the last guest has fled.
GuestMood current_guest_mood(AppState& state);

std::string_view variant_title(core::GuestVariant v, core::Language lang);
std::string_view variant_hint(core::GuestVariant v, core::Language lang);
std::string_view species_when_hint(core::GuestWhen when, core::Language lang);
std::string_view species_title(const core::GuestSpecies& s, core::Language lang);
// A stored variant code, or base when the table has no such code.
core::GuestVariant variant_or_base(std::string_view code);
// The species' facts for the variant in the language (the English list when it has the variant
// or base, else the Russian one; the variant's own entry, else base's).
std::vector<std::string_view> guest_facts(const core::GuestSpecies& s, core::Language lang, core::GuestVariant v);

// A focus starts or the timer stops: no guest waits, none sits at the fire, none has fled.
void reset_fire(AppState& state);

// The guest step of a completed focus's recording: the fled mark, or the pick as the pending
// guest. `chain` is the focus's position in the chain, `violations` those recorded in it.
std::expected<void, std::string> admit_guest(AppState& state, int64_t segment_id, const core::SegmentClosed& focus,
                                             uint32_t chain, int64_t violations);

// The watcher step: stores the pending guest's visit 20 s into a short or long break, seats it
// at the fire and adds it to the news. The error is a storage text; the guest then waits on.
std::optional<std::string> record_guest_visit(AppState& state, core::UtcTime now);

// The guest at the fire in the current interface language.
std::optional<FireGuest> fire_guest_answer(AppState& state);
Json fire_guest_json(const FireGuest& guest);

}  // namespace orvane::app::fire
