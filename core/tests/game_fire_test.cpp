#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/gamification/fire.hpp"

using namespace orvane::core;

namespace {

// The stable-choice rule, written out again here from its definition so the pick is checked
// against a second computation rather than against itself.
uint64_t ref_fnv(const std::string& bytes) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}
uint64_t ref_mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    return x ^ (x >> 33);
}
uint64_t ref_h(std::vector<std::string> parts) {
    std::string joined;
    for (const auto& p : parts) joined += p + "|";
    return ref_mix(ref_fnv(joined));
}

std::string ref_date(Date d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
    return buf;
}

bool ref_when(int code, const GuestPickInput& in) {
    int h = in.hour, m = in.month;
    switch (code) {
        case 0: return true;
        case 1: return h >= 5 && h <= 8;
        case 2: return h >= 19 && h <= 21;
        case 3: return h >= 22 || h <= 4;
        case 4: return m == 12 || m <= 2;
        case 5: return m >= 3 && m <= 5;
        case 6: return m >= 6 && m <= 8;
        case 7: return m >= 9 && m <= 11;
        case 8: return in.weekday >= 5;
        case 9: return in.streak >= 7;
        default: return false;
    }
}

// Variant index -> the when code that tests the same condition (elder and star handled apart).
bool ref_variant_holds(int v, const GuestPickInput& in) {
    static const std::map<int, int> as_when = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                               {6, 6}, {7, 7}, {9, 9}, {10, 8}};
    if (v == 8) return in.chain >= 4;
    auto it = as_when.find(v);
    return it != as_when.end() && ref_when(it->second, in);
}

struct RefPick {
    std::string code;
    int variant;
};

RefPick ref_pick(const GuestPickInput& in) {
    const auto& all = guest_catalogue();
    std::string d = ref_date(in.date), n = std::to_string(in.focus_number);
    int tier = in.chain == 0 ? 1 : in.chain <= 2 ? 2 : in.chain == 3 ? 3 : 4;
    if (!in.clean && tier > 2) tier = 2;

    const GuestSpecies* s = nullptr;
    std::vector<int> variants = {0};
    bool rare = ref_mix(ref_fnv(d + n)) % 2 == 0 && tier == 4 && in.clean && in.hour >= 12;
    if (rare) {
        std::vector<const GuestSpecies*> rares;
        for (const auto& g : all)
            if (int(g.when) == 10) rares.push_back(&g);
        s = rares[ref_h({d, "rare"}) % rares.size()];
        variants.push_back(11);
    } else {
        std::vector<const GuestSpecies*> cand;
        for (const auto& g : all)
            if (g.tier == tier && ref_when(int(g.when), in)) cand.push_back(&g);
        if (cand.empty())
            for (const auto& g : all)
                if (g.tier == 1 && int(g.when) == 0) cand.push_back(&g);
        std::vector<const GuestSpecies*> fresh;
        for (auto* g : cand)
            if (std::count(in.seen.begin(), in.seen.end(), std::string(g->code)) == 0) fresh.push_back(g);
        if (!fresh.empty() && ref_h({d, n, "fresh"}) % 10 <= 6) cand = fresh;
        s = cand[ref_h({d, n, "pick"}) % cand.size()];
    }
    for (GuestVariant v : s->variants)
        if (ref_variant_holds(int(v), in)) variants.push_back(int(v));
    return {std::string(s->code), variants[ref_h({d, n, "variant"}) % variants.size()]};
}

std::vector<std::string_view> variant_names(const GuestSpecies& s) {
    std::vector<std::string_view> out;
    for (auto v : s.variants) out.push_back(guest_variant_name(v));
    return out;
}

std::vector<std::string_view> fact_variants(const std::vector<GuestFact>& facts) {
    std::vector<std::string_view> out;
    for (const auto& f : facts) out.push_back(guest_variant_name(f.variant));
    return out;
}

}  // namespace

TEST(GameFire, CatalogueShape) {
    const auto& all = guest_catalogue();
    ASSERT_EQ(all.size(), 210u);
    EXPECT_EQ(&all, &guest_catalogue());

    std::set<std::string_view> codes;
    std::map<int, int> tiers, whens, groups;
    std::map<std::vector<std::string_view>, int> patterns;
    int last_tier = 1;
    for (const auto& s : all) {
        EXPECT_TRUE(codes.insert(s.code).second) << s.code;
        EXPECT_GE(s.tier, last_tier) << s.code;  // tiers in table order
        last_tier = s.tier;
        ++tiers[s.tier];
        ++whens[int(s.when)];
        ++groups[int(s.group)];
        ++patterns[variant_names(s)];
        EXPECT_EQ(s.latin == "—", s.group == GuestGroup::folk) << s.code;
        EXPECT_FALSE(s.name.empty() || s.name_en.empty()) << s.code;
        if (s.when == GuestWhen::rare) {
            EXPECT_EQ(s.tier, 4) << s.code;
        }
        for (auto v : s.variants) EXPECT_NE(v, GuestVariant::elder) << s.code;
        for (const auto* facts : {&s.facts, &s.facts_en}) {
            ASSERT_FALSE(facts->empty()) << s.code;
            EXPECT_EQ(facts->front().variant, GuestVariant::base) << s.code;
            for (const auto& f : *facts) {
                bool listed = f.variant == GuestVariant::base ||
                              std::find(s.variants.begin(), s.variants.end(), f.variant) != s.variants.end();
                EXPECT_TRUE(listed) << s.code << " " << guest_variant_name(f.variant);
                for (auto sentence : f.sentences) EXPECT_FALSE(sentence.empty()) << s.code;
            }
        }
        EXPECT_EQ(fact_variants(s.facts), fact_variants(s.facts_en)) << s.code;
    }
    EXPECT_EQ(tiers, (std::map<int, int>{{1, 62}, {2, 64}, {3, 45}, {4, 39}}));
    EXPECT_EQ(whens, (std::map<int, int>{{0, 108}, {1, 6}, {2, 13}, {3, 17}, {4, 16}, {5, 6}, {6, 25},
                                         {7, 1}, {8, 1}, {9, 1}, {10, 16}}));
    EXPECT_EQ(groups, (std::map<int, int>{{0, 108}, {1, 62}, {2, 15}, {3, 4}, {4, 4}, {5, 9}, {6, 2}, {7, 6}}));
    EXPECT_EQ((patterns[{"winter", "spring", "summer", "autumn", "dawn", "loyal"}]), 62);
    EXPECT_EQ((patterns[{"dawn", "loyal", "evening"}]), 26);
    EXPECT_EQ((patterns[{"winter", "spring", "summer", "autumn", "star", "loyal"}]), 16);

    // Boundaries of each tier's run, in table order.
    const char* edges[][2] = {{"sparrow", "snail"}, {"hedgehog", "domovoy"}, {"fox", "vodyanoy"},
                              {"red_deer", "firebird"}};
    size_t at = 0;
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(all[at].code, edges[t][0]);
        at += tiers[t + 1];
        EXPECT_EQ(all[at - 1].code, edges[t][1]);
    }
}

TEST(GameFire, TellingRows) {
    struct Case {
        const char *code, *name, *name_en, *latin;
        uint8_t tier;
        GuestWhen when;
        GuestGroup group;
        std::vector<std::string_view> variants, facts;
    } cases[] = {
        {"sparrow", "Домовый воробей", "House Sparrow", "Passer domesticus", 1, GuestWhen::always, GuestGroup::bird,
         {"winter", "spring", "summer", "autumn", "dawn", "loyal"},
         {"base", "winter", "spring", "summer", "autumn", "dawn"}},
        {"bullfinch", "Снегирь", "Eurasian Bullfinch", "Pyrrhula pyrrhula", 1, GuestWhen::winter, GuestGroup::bird,
         {"dawn", "loyal", "evening"}, {"base", "dawn", "evening"}},
        {"robin", "Зарянка", "European Robin", "Erithacus rubecula", 1, GuestWhen::dawn_hours, GuestGroup::bird,
         {"winter", "spring", "summer", "autumn", "loyal", "weekend"}, {"base", "winter", "spring", "summer", "autumn"}},
        {"hedgehog", "Ёж", "European Hedgehog", "Erinaceus europaeus", 2, GuestWhen::always, GuestGroup::mammal,
         {"winter", "spring", "summer", "autumn", "night", "weekend"},
         {"base", "winter", "spring", "summer", "autumn", "night"}},
        {"tawny_owl", "Серая неясыть", "Tawny Owl", "Strix aluco", 3, GuestWhen::evening_hours, GuestGroup::bird,
         {"winter", "spring", "summer", "autumn", "loyal", "weekend"}, {"base", "winter", "spring", "summer", "autumn"}},
        {"salmon", "Лосось", "Atlantic Salmon", "Salmo salar", 3, GuestWhen::autumn, GuestGroup::fish,
         {"dawn", "weekend", "loyal"}, {"base", "dawn"}},
        {"lynx", "Рысь", "Eurasian Lynx", "Lynx lynx", 4, GuestWhen::winter, GuestGroup::mammal,
         {"night", "loyal", "weekend"}, {"base", "night"}},
        {"wanderer", "Странник", "Wanderer", "—", 4, GuestWhen::loyal, GuestGroup::folk,
         {"winter", "spring", "summer", "autumn", "night", "weekend"},
         {"base", "winter", "spring", "summer", "autumn", "night"}},
        {"firebird", "Жар-птица", "Firebird", "—", 4, GuestWhen::rare, GuestGroup::folk,
         {"winter", "spring", "summer", "autumn", "star", "loyal"}, {"base", "winter", "spring", "summer", "autumn"}},
    };
    for (const auto& c : cases) {
        const GuestSpecies* s = find_guest_species(c.code);
        ASSERT_TRUE(s) << c.code;
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->name_en, c.name_en);
        EXPECT_EQ(s->latin, c.latin);
        EXPECT_EQ(s->tier, c.tier) << c.code;
        EXPECT_EQ(s->when, c.when) << c.code;
        EXPECT_EQ(s->group, c.group) << c.code;
        EXPECT_EQ(variant_names(*s), c.variants) << c.code;
        EXPECT_EQ(fact_variants(s->facts), c.facts) << c.code;
    }
    const auto* sparrow = find_guest_species("sparrow");
    EXPECT_EQ(species_facts(*sparrow, Language::Russian, GuestVariant::base)[0],
              "Живёт рядом с человеком уже тысячи лет и вдали от жилья почти не встречается.");
    EXPECT_EQ(species_facts(*sparrow, Language::English, GuestVariant::base)[0],
              "Has lived beside people for thousands of years and is hardly ever found far from a house.");
    EXPECT_FALSE(find_guest_species("Sparrow"));
    EXPECT_FALSE(find_guest_species(""));
}

TEST(GameFire, VariantNamesAndFacts) {
    const char* names[] = {"base", "dawn",   "evening", "night", "winter",  "spring",
                           "summer", "autumn", "elder",   "loyal", "weekend", "star"};
    for (uint8_t i = 0; i < 12; ++i) {
        EXPECT_EQ(guest_variant_index(names[i]), i);
        EXPECT_EQ(guest_variant_name(GuestVariant(i)), names[i]);
    }
    for (const char* bad : {"Base", "", "stars", "night "}) EXPECT_FALSE(guest_variant_index(bad)) << bad;

    const auto& sparrow = *find_guest_species("sparrow");
    auto base = species_facts(sparrow, Language::Russian, GuestVariant::base);
    EXPECT_EQ(species_facts(sparrow, Language::Russian, GuestVariant::loyal)[0], base[0]);  // no loyal facts
    EXPECT_EQ(species_facts(sparrow, Language::English, GuestVariant::winter)[0],
              "In winter the sparrow fluffs itself up and looks like a little ball.");

    GuestSpecies ru_only = sparrow;
    ru_only.facts_en.clear();
    EXPECT_EQ(species_facts(ru_only, Language::English, GuestVariant::winter)[0],
              species_facts(sparrow, Language::Russian, GuestVariant::winter)[0]);
    GuestSpecies en_winter_only = sparrow;
    en_winter_only.facts_en = {sparrow.facts_en[1]};  // winter, no base
    EXPECT_EQ(species_facts(en_winter_only, Language::English, GuestVariant::summer)[0],
              species_facts(sparrow, Language::Russian, GuestVariant::summer)[0]);
    GuestSpecies bare = sparrow;
    bare.facts.clear();
    bare.facts_en.clear();
    EXPECT_TRUE(species_facts(bare, Language::Russian, GuestVariant::base).empty());
}

TEST(GameFire, PickMatchesTheHashingRule) {
    const std::vector<Date> dates = {{2024, 1, 15}, {2024, 3, 1}, {2024, 6, 21}, {2024, 9, 30},
                                     {2023, 12, 31}, {2025, 2, 28}, {1999, 7, 4}};
    const uint32_t focus_numbers[] = {1, 2, 3, 7, 12};
    const uint32_t chains[] = {0, 1, 2, 3, 4, 6};
    const uint8_t hours[] = {0, 6, 11, 12, 15, 20, 23};
    const uint8_t weekdays[] = {2, 5, 6};
    const std::vector<std::string> seen_tier1 = {"sparrow", "great_tit", "chaffinch", "house_mouse", "frog"};
    int cases = 0, rare_hits = 0;
    std::set<std::string> codes;
    for (Date date : dates) {
        for (uint32_t n : focus_numbers) {
            for (uint32_t chain : chains) {
                for (uint8_t hour : hours) {
                    for (uint8_t wd : weekdays) {
                        for (bool clean : {true, false}) {
                            GuestPickInput in;
                            in.date = date;
                            in.focus_number = n;
                            in.chain = chain;
                            in.hour = hour;
                            in.month = static_cast<uint8_t>(date.month);
                            in.weekday = wd;
                            in.streak = (n + chain) % 2 ? 9 : 3;
                            in.clean = clean;
                            if (hour % 2) in.seen = seen_tier1;
                            RefPick want = ref_pick(in);
                            GuestPick got = pick_fire_guest(in);
                            ASSERT_TRUE(got.species);
                            ASSERT_EQ(got.species->code, want.code)
                                << ref_date(date) << " n=" << n << " chain=" << chain << " h=" << int(hour);
                            ASSERT_EQ(int(got.variant), want.variant) << want.code;
                            if (got.species->when == GuestWhen::rare) ++rare_hits;
                            codes.insert(want.code);
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 7 * 5 * 6 * 7 * 3 * 2);
    EXPECT_GT(rare_hits, 0);
    EXPECT_GT(codes.size(), 60u);
}

TEST(GameFire, PickProperties) {
    GuestPickInput in;
    in.date = {2024, 1, 20};
    in.month = 1;
    in.weekday = 5;
    in.hour = 14;
    in.chain = 6;

    in.clean = false;
    for (uint32_t n = 1; n <= 40; ++n) {
        in.focus_number = n;
        EXPECT_LE(pick_fire_guest(in).species->tier, 2) << n;
    }
    in.clean = true;
    std::set<std::string_view> rare_today;
    for (uint32_t n = 1; n <= 40; ++n) {
        in.focus_number = n;
        auto pick = pick_fire_guest(in);
        EXPECT_EQ(pick.species->tier, 4) << n;
        if (pick.species->when == GuestWhen::rare) {
            rare_today.insert(pick.species->code);
            EXPECT_TRUE(pick.variant == GuestVariant::base || pick.variant == GuestVariant::star ||
                        pick.variant == GuestVariant::winter || pick.variant == GuestVariant::loyal);
        }
        auto again = pick_fire_guest(in);
        EXPECT_EQ(again.species, pick.species);
        EXPECT_EQ(again.variant, pick.variant);
    }
    EXPECT_EQ(rare_today, std::set<std::string_view>{rare_guest_of_day(in.date).code});

    in.hour = 11;  // before midday the rare guest never comes
    for (uint32_t n = 1; n <= 60; ++n) {
        in.focus_number = n;
        EXPECT_NE(pick_fire_guest(in).species->when, GuestWhen::rare) << n;
    }

    // Tier 1 at 23:00 in January draws night and winter species too; seen ones give way to fresh.
    in.hour = 23;
    in.chain = 0;
    in.weekday = 1;
    std::set<std::string_view> drawn;
    for (uint32_t n = 1; n <= 400; ++n) {
        in.focus_number = n;
        auto pick = pick_fire_guest(in);
        EXPECT_EQ(pick.species->tier, 1);
        drawn.insert(pick.species->code);
        if (pick.species->code == "sparrow") {
            EXPECT_TRUE(pick.variant == GuestVariant::base || pick.variant == GuestVariant::winter) << n;
        }
    }
    EXPECT_TRUE(drawn.count("dormouse") && drawn.count("bullfinch"));
    EXPECT_FALSE(drawn.count("robin") || drawn.count("swallow"));

    // Everything of the tier already met: the pick still comes from the candidates.
    for (const auto& s : guest_catalogue())
        if (s.tier == 1) in.seen.emplace_back(s.code);
    for (uint32_t n = 1; n <= 20; ++n) {
        in.focus_number = n;
        EXPECT_EQ(pick_fire_guest(in).species->tier, 1);
    }
}

// Values worked out by hand from the published rule, so that another client that follows it
// meets the same guest: the day's guest hashes "YYYY-MM-DD|rare|"; the rare test hashes the date
// and the focus number run together ("2025-01-311" is even, "2025-01-312" odd, though
// "2025-01-31|2|" would be even).
TEST(GameFire, FixedVectorsOfTheDaysGuest) {
    EXPECT_EQ(rare_guest_of_day({2025, 1, 31}).code, "firebird");
    EXPECT_EQ(rare_guest_of_day({2026, 3, 14}).code, "pelican");
    GuestPickInput in;
    in.date = {2025, 1, 31};
    in.month = 1;
    in.weekday = 4;
    in.hour = 13;
    in.chain = 6;
    in.clean = true;
    in.focus_number = 1;
    EXPECT_EQ(pick_fire_guest(in).species->code, "firebird");
    in.focus_number = 2;
    EXPECT_NE(pick_fire_guest(in).species->when, GuestWhen::rare);
}

TEST(GameFire, RareGuestAndTeaser) {
    std::map<std::string_view, Date> first_day;
    Date d{2024, 1, 1};
    for (int i = 0; i < 400; ++i, d = *next_day(d)) {
        const auto& s = rare_guest_of_day(d);
        EXPECT_EQ(s.when, GuestWhen::rare);
        std::vector<const GuestSpecies*> rares;
        for (const auto& g : guest_catalogue())
            if (g.when == GuestWhen::rare) rares.push_back(&g);
        EXPECT_EQ(&s, rares[ref_h({ref_date(d), "rare"}) % rares.size()]);
        first_day.emplace(s.code, d);
    }
    ASSERT_TRUE(first_day.count("bison") && first_day.count("tiger") && first_day.count("firebird"));
    EXPECT_EQ(fire_teaser_text(Language::English, first_day["bison"]),
              "a European Bison may come to the big bonfire after midday");
    EXPECT_EQ(fire_teaser_text(Language::English, first_day["tiger"]),
              "an Amur Tiger may come to the big bonfire after midday");
    EXPECT_EQ(fire_teaser_text(Language::English, first_day["firebird"]),
              "the Firebird may come to the big bonfire after midday");
    EXPECT_EQ(fire_teaser_text(Language::Russian, first_day["firebird"]),
              "к большому костру после полудня может выйти жар-птица");
    EXPECT_EQ(fire_teaser_text(Language::Russian, first_day["tiger"]),
              "к большому костру после полудня может выйти амурский тигр");

    struct Case {
        const char* name;
        GuestGroup group;
        const char* article;
    } cases[] = {
        {"European Bison", GuestGroup::mammal, "a"}, {"Ural Owl", GuestGroup::bird, "a"},
        {"Unicorn Beetle", GuestGroup::insect, "a"}, {"Umbrella Bird", GuestGroup::bird, "an"},
        {"Amur Tiger", GuestGroup::mammal, "an"},    {"Osprey", GuestGroup::bird, "an"},
        {"Eider", GuestGroup::bird, "an"},           {"Walrus", GuestGroup::mammal, "a"},
        {"Leshy", GuestGroup::folk, "the"},          {"Ice Owl", GuestGroup::bird, "an"},
    };
    for (const auto& c : cases) EXPECT_EQ(english_article(c.name, c.group), c.article) << c.name;
}

TEST(GameFire, ShelfRank) {
    struct Case {
        uint32_t clean, days, quality;
        uint8_t rank;
    } cases[] = {
        {0, 5, 80, 4}, {0, 3, 70, 2}, {5, 5, 50, 3}, {7, 7, 30, 2}, {0, 0, 100, 1},
        {5, 7, 90, 4}, {4, 5, 40, 2}, {0, 5, 60, 3}, {0, 2, 99, 1}, {9, 9, UINT32_MAX, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(shelf_rank(c.clean, c.days, c.quality), c.rank) << c.days << " " << c.quality;
}
