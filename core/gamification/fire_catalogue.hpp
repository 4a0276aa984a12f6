// The source rows of the guest catalogue, joined into `GuestSpecies` once by fire.cpp.
#pragma once

#include <span>

#include "core/gamification/fire.hpp"

namespace orvane::core::fire_rows {

struct SpeciesRow {
    std::string_view code, name, name_en, latin;
    uint8_t tier;
    GuestWhen when;
    GuestGroup group;
    std::span<const GuestVariant> variants;
};

struct FactRow {
    std::string_view code;
    GuestVariant variant;
    std::array<std::string_view, 3> ru;
    std::array<std::string_view, 3> en;
};

std::span<const SpeciesRow> species();
// Facts by tier of their species, grouped by species in table order.
std::span<const FactRow> facts_tier1();
std::span<const FactRow> facts_tier2();
std::span<const FactRow> facts_tier3();
std::span<const FactRow> facts_tier4();

}  // namespace orvane::core::fire_rows
