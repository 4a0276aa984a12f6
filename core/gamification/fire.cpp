#include "core/gamification/fire.hpp"

#include <algorithm>

#include "core/gamification/fire_catalogue.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"

namespace orvane::core {

namespace {

constexpr std::string_view kVariantNames[kGuestVariantCount] = {
    "base", "dawn", "evening", "night", "winter", "spring", "summer", "autumn", "elder", "loyal", "weekend", "star",
};

std::vector<GuestSpecies> build_catalogue() {
    std::vector<GuestSpecies> out;
    const std::span<const fire_rows::FactRow> fact_tables[] = {fire_rows::facts_tier1(), fire_rows::facts_tier2(),
                                                               fire_rows::facts_tier3(), fire_rows::facts_tier4()};
    for (const auto& row : fire_rows::species()) {
        GuestSpecies s;
        s.code = row.code;
        s.name = row.name;
        s.name_en = row.name_en;
        s.latin = row.latin;
        s.variants = row.variants;
        s.tier = row.tier;
        s.when = row.when;
        s.group = row.group;
        for (const auto& f : fact_tables[std::clamp<int>(row.tier, 1, 4) - 1]) {
            if (f.code != row.code) continue;
            s.facts.push_back({f.variant, f.ru});
            if (!f.en[0].empty()) s.facts_en.push_back({f.variant, f.en});
        }
        out.push_back(std::move(s));
    }
    return out;
}

const GuestFact* fact_for(const std::vector<GuestFact>& facts, GuestVariant v) {
    for (const auto& f : facts) {
        if (f.variant == v) return &f;
    }
    return nullptr;
}

bool is_dawn(uint8_t h) { return h >= 5 && h <= 8; }
bool is_evening(uint8_t h) { return h >= 19 && h <= 21; }
bool is_night(uint8_t h) { return h >= 22 || h <= 4; }
bool is_winter(uint8_t m) { return m == 12 || m == 1 || m == 2; }
bool is_spring(uint8_t m) { return m >= 3 && m <= 5; }
bool is_summer(uint8_t m) { return m >= 6 && m <= 8; }
bool is_autumn(uint8_t m) { return m >= 9 && m <= 11; }
bool is_weekend(uint8_t wd) { return wd == 5 || wd == 6; }
bool is_loyal(uint32_t streak) { return streak >= 7; }

bool when_holds(GuestWhen when, const GuestPickInput& in) {
    switch (when) {
        case GuestWhen::always: return true;
        case GuestWhen::dawn_hours: return is_dawn(in.hour);
        case GuestWhen::evening_hours: return is_evening(in.hour);
        case GuestWhen::night_hours: return is_night(in.hour);
        case GuestWhen::winter: return is_winter(in.month);
        case GuestWhen::spring: return is_spring(in.month);
        case GuestWhen::summer: return is_summer(in.month);
        case GuestWhen::autumn: return is_autumn(in.month);
        case GuestWhen::weekend: return is_weekend(in.weekday);
        case GuestWhen::loyal: return is_loyal(in.streak);
        case GuestWhen::rare: return false;
    }
    return false;
}

bool variant_holds(GuestVariant v, const GuestPickInput& in) {
    switch (v) {
        case GuestVariant::dawn: return is_dawn(in.hour);
        case GuestVariant::evening: return is_evening(in.hour);
        case GuestVariant::night: return is_night(in.hour);
        case GuestVariant::winter: return is_winter(in.month);
        case GuestVariant::spring: return is_spring(in.month);
        case GuestVariant::summer: return is_summer(in.month);
        case GuestVariant::autumn: return is_autumn(in.month);
        case GuestVariant::elder: return in.chain >= 4;
        case GuestVariant::loyal: return is_loyal(in.streak);
        case GuestVariant::weekend: return is_weekend(in.weekday);
        case GuestVariant::base:
        case GuestVariant::star: return false;  // base starts the list; star only for the rare guest
    }
    return false;
}

uint8_t tier_for(const GuestPickInput& in) {
    uint8_t tier = in.chain == 0 ? 1 : in.chain <= 2 ? 2 : in.chain == 3 ? 3 : 4;
    if (!in.clean) tier = std::min<uint8_t>(tier, 2);
    return tier;
}

GuestVariant pick_variant(const GuestSpecies& s, const GuestPickInput& in, bool rare, std::string_view d,
                          std::string_view n) {
    std::vector<GuestVariant> options = {GuestVariant::base};
    if (rare) options.push_back(GuestVariant::star);
    for (GuestVariant v : s.variants) {
        if (variant_holds(v, in)) options.push_back(v);
    }
    return options[guest_hash({d, n, "variant"}) % options.size()];
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_lower(s.substr(0, prefix.size())) == ascii_lower(prefix);
}

}  // namespace

std::string_view guest_variant_name(GuestVariant v) {
    auto i = static_cast<size_t>(v);
    return i < kGuestVariantCount ? kVariantNames[i] : kVariantNames[0];
}

std::optional<uint8_t> guest_variant_index(std::string_view name) {
    for (size_t i = 0; i < kGuestVariantCount; ++i) {
        if (kVariantNames[i] == name) return static_cast<uint8_t>(i);
    }
    return std::nullopt;
}

const std::vector<GuestSpecies>& guest_catalogue() {
    static const std::vector<GuestSpecies> catalogue = build_catalogue();
    return catalogue;
}

const GuestSpecies* find_guest_species(std::string_view code) {
    for (const auto& s : guest_catalogue()) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

std::span<const std::string_view> species_facts(const GuestSpecies& species, Language lang, GuestVariant variant) {
    if (lang == Language::English) {
        const GuestFact* f = fact_for(species.facts_en, variant);
        if (!f) f = fact_for(species.facts_en, GuestVariant::base);
        if (f) return f->sentences;
    }
    const GuestFact* f = fact_for(species.facts, variant);
    if (!f) f = fact_for(species.facts, GuestVariant::base);
    if (f) return f->sentences;
    return {};
}

uint64_t guest_mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

uint64_t guest_hash(std::initializer_list<std::string_view> parts) {
    uint64_t h = kFnvOffset;
    for (std::string_view p : parts) {
        h = fnv1a64_update(h, p);
        h = fnv1a64_update(h, "|");
    }
    return guest_mix(h);
}

const GuestSpecies& rare_guest_of_day(Date date) {
    static const std::vector<const GuestSpecies*> rare = [] {
        std::vector<const GuestSpecies*> out;
        for (const auto& s : guest_catalogue()) {
            if (s.when == GuestWhen::rare) out.push_back(&s);
        }
        return out;
    }();
    std::string d = format_date(date);
    return *rare[guest_hash({d, "rare"}) % rare.size()];
}

GuestPick pick_fire_guest(const GuestPickInput& in) {
    const std::string d = format_date(in.date);
    const std::string n = std::to_string(in.focus_number);
    const uint8_t tier = tier_for(in);

    // The rare test hashes the date and the number run together, with no separators.
    uint64_t rare_roll = guest_mix(fnv1a64_update(fnv1a64(d), n));
    if (rare_roll % 2 == 0 && tier == 4 && in.clean && in.hour >= 12) {
        const GuestSpecies& s = rare_guest_of_day(in.date);
        return {&s, pick_variant(s, in, true, d, n)};
    }

    std::vector<const GuestSpecies*> candidates;
    for (const auto& s : guest_catalogue()) {
        if (s.tier == tier && when_holds(s.when, in)) candidates.push_back(&s);
    }
    if (candidates.empty()) {
        for (const auto& s : guest_catalogue()) {
            if (s.tier == 1 && s.when == GuestWhen::always) candidates.push_back(&s);
        }
    }

    std::vector<const GuestSpecies*> fresh;
    for (const auto* s : candidates) {
        if (std::find(in.seen.begin(), in.seen.end(), s->code) == in.seen.end()) fresh.push_back(s);
    }
    if (!fresh.empty() && guest_hash({d, n, "fresh"}) % 10 < 7) candidates = std::move(fresh);

    const GuestSpecies* s = candidates[guest_hash({d, n, "pick"}) % candidates.size()];
    return {s, pick_variant(*s, in, false, d, n)};
}

std::string_view english_article(std::string_view name, GuestGroup group) {
    if (group == GuestGroup::folk) return "the";
    for (std::string_view p : {"Eu", "Ur", "Uni"}) {
        if (starts_with_ci(name, p)) return "a";
    }
    if (!name.empty() && std::string_view("AEIOUaeiou").find(name.front()) != std::string_view::npos) return "an";
    return "a";
}

std::string fire_teaser_text(Language lang, Date date) {
    const GuestSpecies& s = rare_guest_of_day(date);
    if (lang == Language::English) {
        return std::string(english_article(s.name_en, s.group)) + " " + std::string(s.name_en) +
               " may come to the big bonfire after midday";
    }
    return "к большому костру после полудня может выйти " + unicode_lower(s.name);
}

uint8_t shelf_rank(uint32_t clean_days, uint32_t days, uint32_t average_quality) {
    uint64_t score = uint64_t{std::min(days, 5u)} * average_quality;
    uint8_t rank = score < 200 ? 1 : score < 300 ? 2 : score < 400 ? 3 : 4;
    if (clean_days > 4) ++rank;
    return std::min<uint8_t>(rank, 4);
}

}  // namespace orvane::core
