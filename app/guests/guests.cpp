#include "app/guests/guests.hpp"

#include <algorithm>
#include <array>

#include "app/days/recorded.hpp"
#include "app/ground/day.hpp"
#include "core/gamification/streak.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/game_repo.hpp"
#include "storage/guests_repo.hpp"
#include "storage/segments_repo.hpp"

namespace orvane::app::fire {
namespace {

using core::GuestVariant;
using core::Language;

struct Texts {
    std::string_view title_ru, title_en, hint_ru, hint_en;
};

constexpr std::array<Texts, core::kGuestVariantCount> kVariants = {{
    {"обычный", "regular", "как обычно", "as usual"},
    {"утренний", "morning", "с пяти до девяти утра", "from five to nine in the morning"},
    {"вечерний", "evening", "с семи до десяти вечера", "from seven to ten in the evening"},
    {"ночной", "night", "с десяти вечера до пяти утра", "from ten at night to five in the morning"},
    {"зимний", "winter", "зимой", "in winter"},
    {"весенний", "spring", "весной", "in spring"},
    {"летний", "summer", "летом", "in summer"},
    {"осенний", "autumn", "осенью", "in autumn"},
    {"старший", "elder", "к большому костру", "to the big bonfire"},
    {"верный", "loyal", "с седьмого дня серии", "from the seventh day of the streak"},
    {"выходной", "weekend", "в выходной", "at the weekend"},
    {"звёздный", "star", "гость дня после полудня", "guest of the day after midday"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kWhenHints = {{
    {"выходит к своему костру", "comes to its own bonfire"},
    {"только с пяти до девяти утра", "only from five to nine in the morning"},
    {"с семи до десяти вечера", "from seven to ten in the evening"},
    {"с десяти вечера до пяти утра", "from ten at night to five in the morning"},
    {"только зимой", "only in winter"},
    {"только весной", "only in spring"},
    {"только летом", "only in summer"},
    {"только осенью", "only in autumn"},
    {"в выходной", "at the weekend"},
    {"с седьмого дня серии", "from the seventh day of the streak"},
    {"гость дня: большой костёр после полудня, если повезёт", "guest of the day: a big bonfire after midday, with luck"},
}};

Language lang_of(const AppState& state) { return state.english ? Language::English : Language::Russian; }

bool in_break(const core::TimerSnapshot& snap) {
    return snap.active && snap.kind &&
           (*snap.kind == core::SegmentKind::break_short || *snap.kind == core::SegmentKind::break_long);
}

std::string fact_text(const core::GuestSpecies& s, Language lang, GuestVariant v, uint64_t seed) {
    const auto facts = guest_facts(s, lang, v);
    if (facts.empty()) return {};
    return std::string(facts[seed % facts.size()]);
}

FireGuest build_guest(const core::GuestSpecies& s, GuestVariant v, Language lang, uint64_t seed) {
    FireGuest g;
    g.code = std::string(s.code);
    g.title = std::string(species_title(s, lang));
    g.variant = std::string(core::guest_variant_name(v));
    g.variant_title = std::string(variant_title(v, lang));
    g.fact = fact_text(s, lang, v, seed);
    g.fact_seed = seed;
    return g;
}

uint64_t seed_of(int64_t segment_id) {
    return segment_id < 0 ? uint64_t{0} - static_cast<uint64_t>(segment_id) : static_cast<uint64_t>(segment_id);
}

}  // namespace

std::string_view guest_mood_name(GuestMood mood) {
    switch (mood) {
        case GuestMood::calm: return "calm";
        case GuestMood::wary: return "wary";
        case GuestMood::fled: return "fled";
    }
    return "calm";
}

GuestMood guest_mood(int64_t violations, bool cooldown_done) {
    const int64_t u = violations - (cooldown_done ? 1 : 0);
    return u <= 1 ? GuestMood::calm : u == 2 ? GuestMood::wary : GuestMood::fled;
}

GuestMood current_guest_mood(AppState& state) {
    const core::Machine& m = state.machine;
    if (m.current && m.current->kind == core::SegmentKind::focus) {
        const int64_t v = count_unassigned_violations(state, m.current->started_at);
        return guest_mood(v, cooldown_done_since(state, m.current->started_at));
    }
    return state.guest_fled ? GuestMood::fled : GuestMood::calm;
}

std::string_view variant_title(GuestVariant v, Language lang) {
    const auto& t = kVariants[static_cast<size_t>(v) % kVariants.size()];
    return lang == Language::English ? t.title_en : t.title_ru;
}

std::string_view variant_hint(GuestVariant v, Language lang) {
    const auto& t = kVariants[static_cast<size_t>(v) % kVariants.size()];
    return lang == Language::English ? t.hint_en : t.hint_ru;
}

std::string_view species_when_hint(core::GuestWhen when, Language lang) {
    const auto& t = kWhenHints[static_cast<size_t>(when) % kWhenHints.size()];
    return lang == Language::English ? t.second : t.first;
}

std::string_view species_title(const core::GuestSpecies& s, Language lang) {
    return lang == Language::English ? s.name_en : s.name;
}

GuestVariant variant_or_base(std::string_view code) {
    const auto index = core::guest_variant_index(code);
    return index ? static_cast<GuestVariant>(*index) : GuestVariant::base;
}

std::vector<std::string_view> guest_facts(const core::GuestSpecies& s, Language lang, GuestVariant v) {
    std::vector<std::string_view> out;
    for (std::string_view f : core::species_facts(s, lang, v))
        if (!f.empty()) out.push_back(f);
    return out;
}

void reset_fire(AppState& state) {
    state.pending_guest.reset();
    state.fire_guest.reset();
    state.guest_fled = false;
}

std::expected<void, std::string> admit_guest(AppState& state, int64_t segment_id, const core::SegmentClosed& focus,
                                             uint32_t chain, int64_t violations) {
    if (!state.store) return std::unexpected(std::string("база не открыта"));
    storage::Store& store = *state.store;
    // One violation is forgiven by a cooldown practice completed since the focus began.
    const int64_t unforgiven = violations - (cooldown_done_since(state, focus.started_at) ? 1 : 0);
    if (unforgiven > 2) {
        state.guest_fled = true;
        return {};
    }
    const core::Date day = day_of(focus.started_at);
    const auto [from, to] = day_bounds(day);
    auto ordinal = storage::count_focus_segments_between(store, from, to);
    if (!ordinal) return std::unexpected(ordinal.error().text());
    auto streak = storage::read_streak_state(store);
    if (!streak) return std::unexpected(streak.error().text());
    auto seen = storage::seen_guest_codes(store);
    if (!seen) return std::unexpected(seen.error().text());

    const int32_t zone = day_zone_offset();
    const int64_t local = focus.ended_at.secs + zone;
    const int64_t secs_of_day = ((local % 86400) + 86400) % 86400;
    const core::Date closed_day = core::local_date(focus.ended_at, zone);
    core::GuestPickInput input;
    input.seen = std::move(*seen);
    input.focus_number = *ordinal == 0 ? 1 : *ordinal;
    input.chain = chain;
    input.streak = core::displayed_streak_days(*streak, day);
    input.date = day;
    input.hour = static_cast<uint8_t>(secs_of_day / 3600);
    input.month = static_cast<uint8_t>(closed_day.month);
    input.weekday = static_cast<uint8_t>(core::iso_weekday(closed_day));
    input.clean = violations == 0;
    const core::GuestPick pick = core::pick_fire_guest(input);
    state.pending_guest = PendingGuest{std::string(pick.species->code),
                                       std::string(core::guest_variant_name(pick.variant)), segment_id};
    return {};
}

std::optional<std::string> record_guest_visit(AppState& state, core::UtcTime now) {
    if (!state.pending_guest || !state.store) return std::nullopt;
    const core::TimerSnapshot snap = core::build_timer_snapshot(state.machine);
    const int64_t passed = std::max<int64_t>(0, int64_t{snap.planned_secs} - int64_t{snap.remaining_secs});
    if (!in_break(snap) || passed < 20) return std::nullopt;

    const PendingGuest pending = *state.pending_guest;
    storage::Store& store = *state.store;
    auto tallies = storage::guest_tallies(store);
    if (!tallies) return tallies.error().text();
    bool first_species = true, first_variant = true;
    for (const auto& t : *tallies) {
        if (t.code != pending.code) continue;
        first_species = false;
        if (t.variant == pending.variant) first_variant = false;
    }
    auto inserted = storage::insert_guest(store, pending.segment_id, pending.code, std::string_view(pending.variant), now);
    if (!inserted) return inserted.error().text();
    state.pending_guest.reset();

    const core::GuestSpecies* species = core::find_guest_species(pending.code);
    const auto variant = core::guest_variant_index(pending.variant);
    if (!*inserted || species == nullptr || !variant) return std::nullopt;
    FireGuest guest = build_guest(*species, static_cast<GuestVariant>(*variant), lang_of(state), seed_of(pending.segment_id));
    guest.first_species = first_species;
    guest.first_variant = first_variant;
    state.guest_news.push_back(guest);
    state.fire_guest = std::move(guest);
    return std::nullopt;
}

std::optional<FireGuest> fire_guest_answer(AppState& state) {
    if (!state.fire_guest) return std::nullopt;
    const FireGuest& stored = *state.fire_guest;
    const core::GuestSpecies* species = core::find_guest_species(stored.code);
    const auto variant = core::guest_variant_index(stored.variant);
    if (species == nullptr || !variant) return stored;
    FireGuest out = build_guest(*species, static_cast<GuestVariant>(*variant), lang_of(state), stored.fact_seed);
    out.first_species = stored.first_species;
    out.first_variant = stored.first_variant;
    return out;
}

Json fire_guest_json(const FireGuest& g) {
    Json out = Json::object();
    out["code"] = g.code;
    out["title"] = g.title;
    out["variant"] = g.variant;
    out["variant_title"] = g.variant_title;
    out["first_species"] = g.first_species;
    out["first_variant"] = g.first_variant;
    out["fact"] = g.fact;
    return out;
}

}  // namespace orvane::app::fire
