// Fire guests: the animals and folk creatures that come to the campfire when a focus ends. The
// species catalogue, the deterministic pick (chain, hour, season, weekday, who was met before,
// the rare guest of the day), the facts shown in the diary, the teaser line and the shelf rank.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/i18n.hpp"

namespace orvane::core {

enum class GuestVariant : uint8_t {
    base, dawn, evening, night, winter, spring, summer, autumn, elder, loyal, weekend, star,
};
inline constexpr size_t kGuestVariantCount = 12;
// The stored names: "base", "dawn", ..., "star".
std::string_view guest_variant_name(GuestVariant v);
std::optional<uint8_t> guest_variant_index(std::string_view name);

enum class GuestGroup : uint8_t { bird, mammal, insect, amphibian, reptile, fish, other, folk };

// When a species can come.
enum class GuestWhen : uint8_t {
    always,         // 0
    dawn_hours,     // 1: local hour 5 to 8
    evening_hours,  // 2: 19 to 21
    night_hours,    // 3: 22 to 4
    winter,         // 4: December to February
    spring,         // 5
    summer,         // 6
    autumn,         // 7
    weekend,        // 8: Saturday or Sunday
    loyal,          // 9: a displayed streak of 7 days or more
    rare,           // 10: only as the rare guest of the day
};

struct GuestFact {
    GuestVariant variant = GuestVariant::base;
    std::array<std::string_view, 3> sentences;
};

struct GuestSpecies {
    std::string_view code;
    std::string_view name;     // Russian
    std::string_view name_en;
    std::string_view latin;    // "—" for folk creatures
    std::span<const GuestVariant> variants;
    std::vector<GuestFact> facts;     // always one for base
    std::vector<GuestFact> facts_en;
    uint8_t tier = 1;  // 1 common .. 4 rarest
    GuestWhen when = GuestWhen::always;
    GuestGroup group = GuestGroup::bird;
};

struct GuestPickInput {
    std::vector<std::string> seen;  // species codes met before
    uint32_t focus_number = 1;      // focus segments started today, this one included
    uint32_t chain = 0;             // clean blocks of the current chain before this one
    uint32_t streak = 0;            // displayed streak days
    Date date;
    uint8_t hour = 0;     // local, 0..23
    uint8_t month = 1;    // 1..12
    uint8_t weekday = 0;  // 0 Monday .. 6 Sunday
    bool clean = true;
};

struct GuestPick {
    const GuestSpecies* species = nullptr;  // into the catalogue, never null
    GuestVariant variant = GuestVariant::base;
};

// The 210 species in table order (tiers 1 to 4); built once.
const std::vector<GuestSpecies>& guest_catalogue();
const GuestSpecies* find_guest_species(std::string_view code);

std::span<const std::string_view> species_facts(const GuestSpecies& species, Language lang, GuestVariant variant);

// H(parts): FNV-1a-64 over each part followed by "|", then mixed.
uint64_t guest_hash(std::initializer_list<std::string_view> parts);
uint64_t guest_mix(uint64_t x);

GuestPick pick_fire_guest(const GuestPickInput& input);
const GuestSpecies& rare_guest_of_day(Date date);

// "the" for folk creatures; "a" before consonants and "Eu", "Ur", "Uni"; "an" before other vowels.
std::string_view english_article(std::string_view name, GuestGroup group);
std::string fire_teaser_text(Language lang, Date date);

// The weekly shelf rank, 1 to 4.
uint8_t shelf_rank(uint32_t clean_days, uint32_t days, uint32_t average_quality);

}  // namespace orvane::core
