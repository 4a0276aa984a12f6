#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/gamification/achievements.hpp"
#include "core/gamification/shop.hpp"

using namespace orvane::core;

TEST(GameShop, CatalogueShape) {
    auto goods = shop_catalogue();
    auto en = shop_catalogue_en();
    ASSERT_EQ(goods.size(), 149u);
    ASSERT_EQ(en.size(), 149u);

    std::set<std::string_view> codes;
    std::map<GoodKind, int> per_kind;
    for (size_t i = 0; i < goods.size(); ++i) {
        const auto& g = goods[i];
        EXPECT_TRUE(codes.insert(g.code).second) << g.code;
        EXPECT_EQ(en[i].code, g.code);
        EXPECT_FALSE(g.title.empty() || g.hint.empty() || en[i].title.empty() || en[i].hint.empty()) << g.code;
        EXPECT_EQ(g.sold, g.cost > 0) << g.code;
        EXPECT_FALSE(g.sold && g.achievement) << g.code;  // one of three sorts
        if (g.achievement) {
            EXPECT_TRUE(find_achievement(*g.achievement).has_value()) << *g.achievement;
        }
        ++per_kind[g.kind];
    }
    const std::map<GoodKind, int> want = {
        {GoodKind::sky, 28},  {GoodKind::palette, 24}, {GoodKind::portrait, 30},  {GoodKind::frame, 16},
        {GoodKind::sun, 8},   {GoodKind::meadow, 8},   {GoodKind::chime, 10},     {GoodKind::badge, 9},
        {GoodKind::consumable, 10}, {GoodKind::unlock, 6},
    };
    EXPECT_EQ(per_kind, want);
    EXPECT_EQ(goods.front().code, "dawn");
    EXPECT_EQ(goods[28].code, "terra");
    EXPECT_EQ(goods.back().code, "fifth_rank");
}

TEST(GameShop, TellingRows) {
    struct Case {
        const char* code;
        uint32_t cost;
        std::optional<uint32_t> level;
        std::optional<std::string_view> achievement;
        const char *title, *title_en, *hint_en;
    } cases[] = {
        {"abyss", 18, 15, {}, "Бездна", "Abyss", "black-blue with scattered dots"},
        {"desert", 0, {}, "early_20", "Пустыня", "Desert", "ochre and a white sun"},
        {"laurel", 0, {}, "perfect_1", "Лавровый", "Laurel", "a frame for the first perfect day"},
        {"comet", 12, 10, {}, "Комета", "Comet", "a tail against the motion"},
        {"owlcall", 0, {}, "late_20", "Совиный зов", "Owl Call", "two low “hoo-hoo”s"},
        {"mend", 2, {}, {}, "Склейка цепочки", "Chain Mend",
         "bought in the “Stop” dialog — the next break doesn't tear the chain"},
        {"fifth_rank", 30, 20, {}, "Пятый ранг", "Fifth Rank", "an item on the shelf can be raised to the fifth rank"},
        {"tortoise", 0, {}, "streak_90", "Черепаха", "Tortoise", "for ninety days of streak"},
    };
    for (const auto& c : cases) {
        auto g = find_shop_good(c.code);
        ASSERT_TRUE(g) << c.code;
        EXPECT_EQ(g->cost, c.cost) << c.code;
        EXPECT_EQ(g->min_level, c.level) << c.code;
        EXPECT_EQ(g->achievement, c.achievement) << c.code;
        EXPECT_EQ(g->title, c.title) << c.code;
        auto en = localize_shop_good(*g, Language::English);
        EXPECT_EQ(en.title, c.title_en) << c.code;
        EXPECT_EQ(en.hint, c.hint_en) << c.code;
        EXPECT_EQ(en.code, g->code);
        EXPECT_EQ(localize_shop_good(*g, Language::Russian).title, c.title);
    }
    auto meadow = find_shop_good("meadow");
    ASSERT_TRUE(meadow);
    EXPECT_EQ(meadow->kind, GoodKind::sky);
    EXPECT_FALSE(find_shop_good("Meadow"));
    EXPECT_FALSE(find_shop_good(""));

    ShopGood unlisted{true, 3, {}, "gone", "Старое", "без английского", {}, GoodKind::badge};
    EXPECT_EQ(localize_shop_good(unlisted, Language::English).title, "Старое");
}

TEST(GameShop, Ownership) {
    const std::vector<std::string> none, early = {"early_20"}, misc = {"early_2", "x"};
    auto dawn = *find_shop_good("dawn"), desert = *find_shop_good("desert"), sunset = *find_shop_good("sunset");
    EXPECT_TRUE(good_is_owned(dawn, false, none));
    EXPECT_FALSE(good_is_owned(desert, false, none));
    EXPECT_FALSE(good_is_owned(desert, true, misc));
    EXPECT_TRUE(good_is_owned(desert, false, early));
    EXPECT_FALSE(good_is_owned(sunset, false, early));
    EXPECT_TRUE(good_is_owned(sunset, true, none));
}

TEST(GameShop, ReasonsAndSlots) {
    EXPECT_EQ(shop_purchase_reason("plum", "break_short"), "shop:plum:break_short");
    EXPECT_EQ(shop_purchase_reason("gold", std::nullopt), "shop:gold");
    struct Case {
        GoodKind kind;
        std::optional<std::string_view> phase;
        std::optional<std::string> key;
    } cases[] = {
        {GoodKind::sky, "break_long", "sky_break_long"}, {GoodKind::palette, "focus", "palette_focus"},
        {GoodKind::sky, {}, {}},                         {GoodKind::palette, {}, {}},
        {GoodKind::frame, "focus", {}},                  {GoodKind::frame, {}, "frame"},
        {GoodKind::portrait, {}, "portrait"},            {GoodKind::sun, {}, "sun"},
        {GoodKind::chime, {}, "chime"},                  {GoodKind::badge, {}, "badge"},
        {GoodKind::meadow, {}, "meadow"},                {GoodKind::consumable, {}, {}},
        {GoodKind::unlock, "custom", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(look_slot_key(c.kind, c.phase), c.key) << int(c.kind);
}

TEST(GameShop, MaxBreakPack) {
    struct Case {
        int64_t balance;
        uint32_t spent;
        int64_t left;
        uint32_t pack, per_break, want;
    } cases[] = {
        {10, 0, 59, 3, 3, 0},    {10, 0, 60, 3, 3, 1},    {10, 0, 601, 3, 3, 2},  {10, 0, 1201, 3, 3, 3},
        {10, 0, 600, 3, 3, 1},   {10, 0, 5000, 3, 3, 3},  {10, 0, 5000, 4, 5, 4}, {0, 0, 5000, 3, 3, 0},
        {10, 2, 5000, 3, 3, 1},  {10, 3, 5000, 3, 3, 0},  {10, 4, 5000, 3, 3, 0}, {2, 0, 5000, 3, 3, 2},
        {1, 0, 5000, 3, 3, 1},   {10, 0, 5000, 0, 3, 0},  {-4, 0, 5000, 3, 3, 0}, {10, 0, -1, 3, 3, 0},
        {10, 0, 5000, 1, 3, 1},  {UINT32_MAX, 0, INT64_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(max_break_pack(c.balance, c.spent, c.left, c.pack, c.per_break), c.want)
            << c.balance << " " << c.spent << " " << c.left << " " << c.pack << " " << c.per_break;
}

TEST(GameShop, BetPayout) {
    EXPECT_EQ(bet_payout(5, 0, 0), 0u);
    EXPECT_EQ(bet_payout(5, 1, 0), 10u);
    EXPECT_EQ(bet_payout(5, 4, 4), 10u);
    EXPECT_EQ(bet_payout(5, 3, 4), 0u);
    EXPECT_EQ(bet_payout(UINT64_MAX, 4, 4), UINT64_MAX);
}

TEST(GameShop, SpendRefusalTexts) {
    using E = TokenSpendErrorKind;
    struct Case {
        TokenSpendError err;
        const char* text;
    } cases[] = {
        {{E::not_in_break}, "жетон тратится только в перерыве"},
        {{E::no_tokens}, "жетонов нет — заверши отрезок без нарушений"},
        {{E::break_limit, 3}, "за один перерыв можно потратить не больше 3 жетонов"},
        {{E::break_limit, 1}, "за один перерыв можно потратить не больше 1 жетона"},
        {{E::break_ending}, "перерыв кончается — жетон не окупится"},
        {{E::pack_range, 4}, "за раз тратится от одного до 4 жетонов"},
        {{E::pack_range, 21}, "за раз тратится от одного до 21 жетонов"},
        {{E::pack_too_big}, "перерыв короче — столько жетонов не окупится"},
    };
    for (const auto& c : cases) EXPECT_EQ(token_spend_text(c.err), c.text);
}
