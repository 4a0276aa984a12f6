// The game economy: limits and flags, the long hold, looks and the title, the shop, token
// spending, the retired commands, bet reconciliation and the wallet debt notice.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "app/days/limits.hpp"
#include "app/game/bet_refund.hpp"
#include "app/game/debt.hpp"
#include "app/game/look.hpp"
#include "app/game/spend.hpp"
#include "app/game/state.hpp"
#include "app/ground/day.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/game_repo.hpp"
#include "storage/settings_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;
using orvane::app::testing::refusal_text;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

const core::Date kDay{2026, 3, 10};

struct Events : platform::EventListener {
    std::mutex mu;
    std::vector<platform::Event> seen;
    void deliver(const platform::Event& e) override {
        std::lock_guard lock(mu);
        seen.push_back(e);
    }
    std::vector<std::string> payloads(std::string_view name) {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& e : seen)
            if (e.name == name) out.push_back(e.payload);
        return out;
    }
};

struct GameApp : TestApp {
    Events events;
    explicit GameApp(const char* now = "2026-03-10T12:00:00Z") : TestApp(false) {
        clock.set(utc(now));
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        auto s = state();
        EXPECT_TRUE(storage::set_setting(*s->store, "day_zone_secs", "0"));
        load_day_zone(*s->store);
        app->events().attach(&events);
    }
    ~GameApp() { app->events().detach(&events); }
    StateGuard state() { return lock_state(*app->state()); }
    storage::Store& store_unlocked() { return *state()->store; }
    int64_t count(const std::string& sql) {
        auto n = state()->store->query_value<int64_t>(sql);
        return n && *n ? **n : -1;
    }
    std::string text(const std::string& sql) {
        auto v = state()->store->query_value<std::optional<std::string>>(sql);
        return v && *v && **v ? ***v : std::string("<none>");
    }
    void set(std::string_view key, std::string_view value) {
        auto s = state();
        ASSERT_TRUE(storage::set_setting(*s->store, key, value));
    }
    // A ledger row as another device or an earlier purchase left it.
    void tokens(int64_t delta, std::string_view reason, const char* ts = "2026-03-10T08:00:00Z",
                std::string_view device = "", std::optional<int64_t> ref = std::nullopt) {
        auto s = state();
        std::string dev(device);
        if (dev.empty()) dev = *storage::ensure_device_id(*s->store);
        static int64_t next_id = 900000;
        ASSERT_TRUE(s->store->execute(
            "INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            ++next_id, dev, ts, delta, reason, ref));
    }
    Json answer(const std::string& command, const std::string& args = "{}", const char* window = "main") {
        return answer_json(call(window, command, args), command);
    }
    std::string refusal(const std::string& command, const std::string& args = "{}", const char* window = "main") {
        return refusal_text(call(window, command, args), command);
    }
    void english() {
        state()->english = true;
        app->set_english(true);
    }
    // A break of `left` seconds started at the clock's time.
    void break_running(core::SegmentKind kind, uint32_t left) {
        auto s = state();
        core::Durations d;
        d.break_short_secs = left;
        d.break_long_secs = left;
        s->machine = core::new_machine(d, false, false);
        (void)core::machine_switch(s->machine, kind, clock.now_utc());
    }
    // The watcher's passes up to `until`, one every 30 s.
    void run_to(const char* until) {
        const core::UtcTime end = utc(until);
        while (clock.now_utc() < end) {
            const core::UtcTime next = core::add_secs(clock.now_utc(), 30);
            clock.set(next < end ? next : end);
            auto s = state();
            ASSERT_TRUE(advance_timer(*app, *s, clock.now_utc()));
        }
    }
    void open_ended_break() {
        auto s = state();
        s->machine = core::new_machine(core::Durations{}, false, false);
        (void)core::machine_start_unplanned(s->machine, core::SegmentKind::break_short, clock.now_utc(), std::nullopt);
    }
    void focus_running() {
        auto s = state();
        s->machine = core::new_machine(core::Durations{}, false, false);
        (void)core::machine_start(s->machine, clock.now_utc(), std::nullopt);
    }
};

}  // namespace

// ---- limits, flags and the long hold ----

TEST(GameLimits, UnlocksCountOnlyTheExactReasonAndDayFlagsOnlyTheirDayAndOne) {
    GameApp t;
    auto limits = [&] {
        auto s = t.state();
        return *game::read_game_limits(*s->store, kDay);
    };
    const game::GameLimits base = limits();
    EXPECT_EQ(base, game::GameLimits{});
    EXPECT_EQ(base.max_pack, 3u);
    EXPECT_EQ(base.quests_per_day, 3u);
    EXPECT_EQ(base.freeze_cap, 2u);
    EXPECT_EQ(base.max_rank, 4u);
    EXPECT_EQ(base.mends_per_day, 1u);
    EXPECT_EQ(base.max_per_break, 3u);

    t.tokens(-15, "shop:big_pack:focus");  // a phased row does not count for an unlock
    EXPECT_EQ(limits().max_pack, 3u);
    t.tokens(-15, "shop:big_pack", "2026-03-09T08:00:00Z", "phone-1");  // from another device
    t.tokens(-15, "shop:big_pack");
    EXPECT_EQ(limits().max_pack, 4u);  // two rows still one unlock
    t.tokens(-18, "shop:fourth_quest");
    t.tokens(-20, "shop:two_mends");
    t.tokens(-30, "shop:fifth_rank");
    t.tokens(-9, "shop:third_freeze");
    const game::GameLimits all = limits();
    EXPECT_EQ(all.quests_per_day, 4u);
    EXPECT_EQ(all.mends_per_day, 2u);
    EXPECT_EQ(all.max_rank, 5u);
    EXPECT_EQ(all.freeze_cap, 3u);

    struct Flag {
        const char* key;
        const char* value;
        bool on;
    } flags[] = {
        {"big_break_date", "2026-03-09", false}, {"big_break_date", "2026-3-10", false},
        {"big_break_date", "2026-03-10", true},  {"double_goal_date", "2026-03-10 ", false},
        {"double_goal_date", "2026-03-10", true}, {"xp_boost_pending", "1 ", false},
        {"xp_boost_pending", "true", false},     {"xp_boost_pending", "1", true},
        {"token_double_pending", "0", false},    {"token_double_pending", "1", true},
    };
    for (const Flag& f : flags) {
        t.set(f.key, f.value);
        const game::GameLimits l = limits();
        const std::string key = f.key;
        const bool got = key == "big_break_date"     ? l.max_per_break == 5
                         : key == "double_goal_date" ? l.double_goal
                         : key == "xp_boost_pending" ? l.xp_boost
                                                     : l.token_double;
        EXPECT_EQ(got, f.on) << f.key << "=" << f.value;
    }
    EXPECT_EQ(game::game_limits_json(game::GameLimits{}).dump(),
              R"({"max_pack":3,"quests_per_day":3,"freeze_cap":2,"max_rank":4,"mends_per_day":1,"max_per_break":3,)"
              R"("double_goal":false,"xp_boost":false,"token_double":false})");
}

TEST(GameLimits, LongHoldFromThePurchaseToTheFirstPassAfterMidnightAndAfterARestart) {
    GameApp t("2026-03-10T23:50:00Z");
    t.tokens(50, "focus_clean");
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"long_hold"})"), Json(47));
    {
        auto s = t.state();
        EXPECT_EQ(s->machine.hold.secs, 900u);
        EXPECT_EQ(s->long_hold_day, kDay);
        game::refresh_long_hold(*s, utc("2026-03-10T23:59:59Z"));
        EXPECT_EQ(s->machine.hold.secs, 900u);
        game::refresh_long_hold(*s, utc("2026-03-11T00:00:01Z"));
        EXPECT_EQ(s->machine.hold.secs, 300u);
        EXPECT_EQ(s->long_hold_day, std::nullopt);
        // A restart on the long-hold day installs the long hold at once.
        install_timer_machine(*s, core::new_machine(core::Durations{}, false, false), utc("2026-03-10T23:55:00Z"));
        EXPECT_EQ(s->machine.hold.secs, 900u);
        install_timer_machine(*s, core::new_machine(core::Durations{}, false, false), utc("2026-03-11T09:00:00Z"));
        EXPECT_EQ(s->machine.hold.secs, 300u);
    }
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"long_hold"})"), "долгий чай сегодня уже куплен");
    t.clock.set(utc("2026-03-11T09:00:00Z"));
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"long_hold"})"), Json(44));
}

TEST(GameLimits, MendsOfTodayAgainstTheAllowance) {
    GameApp t;
    auto mendable = [&] {
        auto s = t.state();
        return game::can_mend_chain_today(*s->store, t.clock.now_utc());
    };
    t.tokens(-2, "chain_mend", "2026-03-09T23:59:00Z");  // yesterday
    EXPECT_TRUE(mendable());
    t.tokens(-2, "chain_mend", "2026-03-10T00:10:00Z");
    EXPECT_FALSE(mendable());
    t.tokens(-20, "shop:two_mends");
    EXPECT_TRUE(mendable());
}

TEST(GameLimits, ACleanFocusSpendsTheBoostsWaitingForIt) {
    struct Case {
        bool xp_boost, boost, token_double;
        const char* rows;
    } cases[] = {
        {true, true, false, "focus:15 xp_boost:15 boost:30 | focus_clean:1"},
        {false, true, false, "focus:15 boost:15 | focus_clean:1"},
        {false, false, true, "focus:15 | focus_clean:2"},
    };
    for (const Case& c : cases) {
        GameApp t("2026-03-10T09:00:00Z");
        if (c.xp_boost) t.set("xp_boost_pending", "1");
        if (c.boost) t.set("boost_pending", "1");
        if (c.token_double) t.set("token_double_pending", "1");
        t.answer("timer_start");
        t.run_to("2026-03-10T09:25:00Z");
        std::string rows;
        for (std::string table : {"xp_events", "token_ledger"}) {
            auto s = t.state();
            auto got = s->store->query_rows<std::string, int64_t>(fmt::format(
                "SELECT reason, {} FROM {} WHERE reason <> 'level' ORDER BY id", table == "xp_events" ? "amount" : "delta",
                table));
            ASSERT_TRUE(got);
            for (const auto& [reason, n] : *got) rows += fmt::format("{}:{} ", reason, n);
            if (table == "xp_events") rows += "| ";
        }
        rows.pop_back();
        EXPECT_EQ(rows, c.rows);
        for (const char* key : {"xp_boost_pending", "boost_pending", "token_double_pending"}) {
            const std::string v = t.text(fmt::format("SELECT value FROM settings WHERE key = '{}'", key));
            EXPECT_TRUE(v == "0" || v == "<none>") << key << " " << v;
        }
    }
}

// ---- looks and the title ----

TEST(GameLook, DefaultsFallbacksAndWrongKinds) {
    GameApp t;
    EXPECT_EQ(t.answer("look_state").dump(),
              R"({"focus":{"palette":"terra","sky":"dawn"},"break_short":{"palette":"salvia","sky":"dawn"},)"
              R"("break_long":{"palette":"lagoon","sky":"dawn"},"custom":{"palette":"plum","sky":"dawn"},)"
              R"("frame":"plain","portrait":"own","sun":"simple","chime":"classic","badge":"none","meadow":"lug"})");
    t.set("sky", "ocean");
    EXPECT_EQ(t.answer("look_state")["focus"]["sky"], "ocean");  // the older key
    t.set("sky_focus", "terra");                                 // a palette in a sky slot
    EXPECT_EQ(t.answer("look_state")["focus"]["sky"], "dawn");
    t.set("sky_focus", "ocean");
    t.set("palette_custom", "terra");
    t.set("frame", "no_such_frame");
    const Json look = t.answer("look_state");
    EXPECT_EQ(look["focus"]["sky"], "ocean");
    EXPECT_EQ(look["custom"]["palette"], "plum");
    EXPECT_EQ(look["frame"], "plain");
}

TEST(GameLook, OwnTitleNeedsTheUnlockAndCountsCharacters) {
    GameApp t;
    const std::string cyr24 = R"({"title":"  абвгдеёжзийклмнопрстуфхц  "})";  // 24 characters, 48 bytes
    EXPECT_EQ(t.refusal("profile_set_title", cyr24), "сначала купите «Своё звание» в лавке");
    t.tokens(-15, "shop:custom_title");
    EXPECT_EQ(t.answer("profile_set_title", cyr24), Json(nullptr));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'custom_title'"), "абвгдеёжзийклмнопрстуфхц");
    EXPECT_EQ(t.answer("game_state")["title"], "абвгдеёжзийклмнопрстуфхц");
    EXPECT_EQ(t.refusal("profile_set_title", R"({"title":"абвгдеёжзийклмнопрстуфхцч"})"), "не длиннее 24 знаков");
    t.english();
    EXPECT_EQ(t.refusal("profile_set_title", R"({"title":"абвгдеёжзийклмнопрстуфхцч"})"), "at most 24 characters");
    EXPECT_EQ(t.answer("profile_set_title", R"({"title":"   "})"), Json(nullptr));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'custom_title'"), "");
    const Json g = t.answer("game_state");
    EXPECT_EQ(g["title"], g["ladder"][0]["title"]);
}

// ---- the shop ----

namespace {
const Json* row_of(const Json& rows, std::string_view code) {
    for (const auto& r : rows)
        if (r["code"] == code) return &r;
    return nullptr;
}
}  // namespace

TEST(GameShop, RowsShowOwnershipPerPhaseInForceAndWish) {
    GameApp t;
    Json rows = t.answer("shop_state");
    ASSERT_EQ(rows.size(), core::shop_catalogue().size());
    const Json& dawn = *row_of(rows, "dawn");
    EXPECT_EQ(dawn["phases"].dump(),
              R"([{"phase":"focus","owned":true,"active":true},{"phase":"break_short","owned":true,"active":true},)"
              R"({"phase":"break_long","owned":true,"active":true}])");
    EXPECT_FALSE(dawn["owned"]);
    const Json& terra = *row_of(rows, "terra");
    EXPECT_EQ(terra["phases"][0]["active"], true);
    EXPECT_EQ(terra["phases"][1]["active"], false);
    const Json& gold = *row_of(rows, "gold");
    EXPECT_EQ(gold.dump(), R"({"code":"gold","kind":"frame","title":"Золотая","hint":"тонкий золотой ободок",)"
                           R"("price":6,"unlock":null,"unlock_hint":null,"owned":false,"active":false,"phases":[],)"
                           R"("min_level":null,"wished":false,"retired":false})");
    EXPECT_EQ((*row_of(rows, "lark"))["kind"], "avatar");
    EXPECT_TRUE((*row_of(rows, "lark"))["unlock_hint"].is_string());
    EXPECT_TRUE((*row_of(rows, "boost"))["retired"]);

    t.tokens(-8, "shop:plum:break_short");
    t.set("big_break_date", "2026-03-09");
    t.set("reroll_date", "2026-03-10");
    t.set("wish", "gold");
    rows = t.answer("shop_state");
    const Json& plum = *row_of(rows, "plum");
    EXPECT_EQ(plum["phases"][0]["owned"], false);
    EXPECT_EQ(plum["phases"][1]["owned"], true);
    EXPECT_EQ(plum["phases"][2]["owned"], false);
    EXPECT_FALSE((*row_of(rows, "big_break"))["owned"]);  // yesterday's
    EXPECT_TRUE((*row_of(rows, "reroll"))["owned"]);
    EXPECT_TRUE((*row_of(rows, "gold"))["wished"]);
    t.tokens(-8, "shop:plum");
    EXPECT_EQ((*row_of(t.answer("shop_state"), "plum"))["phases"][2]["owned"], true);

    EXPECT_EQ(t.refusal("shop_wish", R"({"code":"dawn"})"), "это не продаётся — желать нечего");
    EXPECT_EQ(t.answer("shop_wish", R"({"code":null})"), Json(nullptr));
    for (const auto& r : t.answer("shop_state")) EXPECT_FALSE(r["wished"]) << r["code"];

    t.english();
    EXPECT_EQ((*row_of(t.answer("shop_state"), "gold"))["title"], "Gold");
}

TEST(GameShop, PickChecksKindPhaseAndOwnershipThenTellsEveryWindow) {
    GameApp t;
    struct Case {
        const char* args;
        const char* refusal;
    } cases[] = {
        {R"({"code":"nope"})", "такого товара нет"},
        {R"({"code":"big_pack"})", "это нельзя выбрать — только купить"},
        {R"({"code":"dawn","phase":"custom"})", "У своего отрезка отдельный цвет"},
        {R"({"code":"terra"})", "для неба и цвета нужна фаза"},
        {R"({"code":"gold","phase":"focus"})", "этот товар не привязан к фазе"},
        {R"({"code":"gold"})", "это ещё не открыто"},
        {R"({"code":"lark"})", "это ещё не открыто"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.refusal("shop_pick", c.args), c.refusal) << c.args;
    EXPECT_EQ(t.count("SELECT count(*) FROM settings WHERE key = 'frame'"), 0);
    t.refusal("shop_pick", R"({"code":"plum","phase":"other"})");  // refused by the decoder

    t.tokens(-6, "shop:gold");
    EXPECT_EQ(t.answer("shop_pick", R"({"code":"gold"})"), Json(nullptr));
    const auto seen = t.events.payloads("look:changed");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Json::parse(seen[0])["frame"], "gold");
    {
        auto s = t.state();
        ASSERT_TRUE(storage::unlock_achievement(*s->store, "early_10", t.clock.now_utc()));
    }
    EXPECT_EQ(t.answer("shop_pick", R"({"code":"lark"})"), Json(nullptr));
    EXPECT_EQ(t.answer("look_state")["portrait"], "lark");
}

TEST(GameShop, BuyRefusesInOrderBeforeWritingAnything) {
    GameApp t;
    t.tokens(3, "focus_clean");
    struct Case {
        const char* args;
        const char* refusal;
    } cases[] = {
        {R"({"code":"mend"})", "Этот товар больше не продаётся. Прежние покупки сохранены."},
        {R"({"code":"third_freeze"})", "Этот товар больше не продаётся. Прежние покупки сохранены."},
        {R"({"code":"rank"})", "Этот товар больше не продаётся. Прежние покупки сохранены."},
        {R"({"code":"nope"})", "такого товара нет"},
        {R"({"code":"plum"})", "для неба и цвета нужна фаза"},
        {R"({"code":"plum","phase":"custom"})", "У своего отрезка отдельный цвет"},
        {R"({"code":"gold","phase":"focus"})", "этот товар не привязан к фазе"},
        {R"({"code":"fifth_rank"})", "откроется с 20 уровня"},
        {R"({"code":"dawn","phase":"focus"})", "это не продаётся — умолчание или за достижение"},
        {R"({"code":"big_break"})", "нужно 4 жетона, в кошельке 3"},
        {R"({"code":"custom_title"})", "нужно 15 жетонов, в кошельке 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.refusal("shop_buy", c.args), c.refusal) << c.args;
    EXPECT_EQ(t.count("SELECT count(*) FROM token_ledger"), 1);
    EXPECT_EQ(t.count("SELECT count(*) FROM settings WHERE key IN ('big_break_date', 'wish')"), 0);
    t.tokens(-4, "spent:x");
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"custom_title"})"), "нужно 15 жетонов, в кошельке -1");
    t.english();
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"custom_title"})"), "15 tokens needed, -1 in the wallet");
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"mend"})"),
              "This item is no longer sold. Earlier purchases are kept.");
}

TEST(GameShop, BuyWritesTheRowTheEffectAndClearsOnlyItsOwnWish) {
    GameApp t;
    t.tokens(100, "focus_clean");
    t.set("wish", "gold");
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"plum","phase":"focus"})"), Json(92));
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"plum","phase":"break_long"})"), Json(84));
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"plum","phase":"focus"})"), "это уже куплено");
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'wish'"), "gold");
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"gold"})"), Json(78));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'wish'"), "");
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"token_double"})"), Json(74));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'token_double_pending'"), "1");
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"token_double"})"),
              "двойной жетон уже взведён — дождитесь чистого отрезка");
    EXPECT_EQ(t.answer("shop_buy", R"({"code":"big_break"})"), Json(70));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'big_break_date'"), "2026-03-10");
    EXPECT_EQ(t.text("SELECT group_concat(reason, ' ') FROM (SELECT reason FROM token_ledger WHERE delta < 0 ORDER BY id)"),
              "shop:plum:focus shop:plum:break_long shop:gold shop:token_double shop:big_break");
    // A failed setting write after the row leaves neither.
    {
        auto s = t.state();
        ASSERT_TRUE(s->store->exec("CREATE TEMP TRIGGER no_long_hold BEFORE INSERT ON settings WHEN "
                                   "NEW.key = 'long_hold_date' BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }
    EXPECT_EQ(t.refusal("shop_buy", R"({"code":"long_hold"})"), "ошибка базы данных: disk is full");
    EXPECT_EQ(t.count("SELECT count(*) FROM token_ledger WHERE reason = 'shop:long_hold'"), 0);
    EXPECT_EQ(t.count("SELECT count(*) FROM settings WHERE key = 'long_hold_date'"), 0);
    EXPECT_EQ(t.state()->machine.hold.secs, 300u);
}

TEST(GameShop, RetiredCommandsAndBetsOnlyRefuse) {
    GameApp t;
    t.tokens(50, "focus_clean");
    for (const char* cmd : {"chain_mend", "game_buy_rank", "game_buy_freeze"})
        EXPECT_EQ(t.refusal(cmd), "Этот товар больше не продаётся. Прежние покупки сохранены.") << cmd;
    EXPECT_EQ(t.refusal("bet_place", R"({"stake":5})"), "Новые ставки больше не принимаются.");
    EXPECT_NE(t.refusal("bet_place", R"({"stake":-1})").find("invalid args `stake`"), std::string::npos);
    EXPECT_EQ(t.count("SELECT sum(delta) FROM token_ledger"), 50);
    EXPECT_EQ(t.count("SELECT count(*) FROM token_ledger"), 1);
}

// ---- token spending ----

TEST(GameSpend, WorkedValuesAndRefusalsInOneTable) {
    enum class Seg { short_break, long_break, open_ended, focus };
    struct Case {
        const char* name;
        Seg seg;
        uint32_t left;          // seconds left of a planned break
        int64_t balance;
        uint32_t spent;
        uint32_t n;
        int64_t pass_ends_in;   // a running pass on the target, seconds from now; 0 none
        const char* extra;      // an unlock row or a day flag
        std::variant<int64_t, const char*> want;  // granted seconds or the refusal
    } cases[] = {
        {"420 left", Seg::short_break, 420, 5, 0, 1, 0, "", int64_t{420}},
        {"420 left, two", Seg::short_break, 420, 5, 0, 2, 0, "", "перерыв короче — столько жетонов не окупится"},
        {"long break capped", Seg::long_break, 1500, 5, 0, 3, 0, "", int64_t{1500}},
        {"45 left", Seg::short_break, 45, 5, 0, 1, 0, "", "перерыв кончается — жетон не окупится"},
        {"open-ended", Seg::open_ended, 0, 5, 0, 3, 0, "", int64_t{1800}},
        {"extends a pass", Seg::short_break, 1000, 5, 0, 1, 300, "", int64_t{600}},
        {"none", Seg::short_break, 1000, 5, 0, 0, 0, "", "за раз тратится от одного до 3 жетонов"},
        {"four without big_pack", Seg::long_break, 3000, 5, 0, 4, 0, "big_break", "за раз тратится от одного до 3 жетонов"},
        {"four with big_pack", Seg::long_break, 3000, 5, 0, 4, 0, "big_pack+big_break", int64_t{2400}},
        {"focus, five", Seg::focus, 0, 5, 0, 5, 0, "", "за раз тратится от одного до 3 жетонов"},
        {"focus, one", Seg::focus, 0, 5, 0, 1, 0, "", "жетон тратится только в перерыве"},
        {"in debt", Seg::short_break, 1000, -2, 0, 1, 0, "", "жетонов нет — заверши отрезок без нарушений"},
        {"fourth in a break", Seg::short_break, 1000, 5, 3, 1, 0, "", "за один перерыв можно потратить не больше 3 жетонов"},
        {"big break day", Seg::long_break, 2000, 5, 3, 2, 0, "big_break", int64_t{1200}},
        {"exactly 60", Seg::short_break, 60, 5, 0, 1, 0, "", int64_t{60}},
        {"59", Seg::short_break, 59, 5, 0, 1, 0, "", "перерыв кончается — жетон не окупится"},
        {"exactly 600, two", Seg::short_break, 600, 5, 0, 2, 0, "", "перерыв короче — столько жетонов не окупится"},
        {"pass past the break", Seg::short_break, 300, 5, 0, 1, 400, "", "перерыв кончается — жетон не окупится"},
    };
    const core::ActivityTarget target{core::TargetKind::site, "news.test"};
    for (const Case& c : cases) {
        GameApp t;
        if (c.balance != 0) t.tokens(c.balance, "focus_clean");
        const std::string extra = c.extra;
        if (extra.find("big_pack") != std::string::npos) t.tokens(0, "shop:big_pack");
        if (extra.find("big_break") != std::string::npos) t.set("big_break_date", "2026-03-10");
        switch (c.seg) {
            case Seg::short_break: t.break_running(core::SegmentKind::break_short, c.left); break;
            case Seg::long_break: t.break_running(core::SegmentKind::break_long, c.left); break;
            case Seg::open_ended: t.open_ended_break(); break;
            case Seg::focus: t.focus_running(); break;
        }
        const core::UtcTime now = t.clock.now_utc();
        auto s = t.state();
        s->spent_this_break = c.spent;
        if (c.pass_ends_in > 0)
            core::grant_timed_pass(s->rules, target, c.pass_ends_in, now, core::add_secs(now, 100000));
        const auto rules_before = s->rules.passes;
        auto got = game::spend_tokens(*s, now, target, "News.test", c.n);
        if (const auto* granted = std::get_if<int64_t>(&c.want)) {
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            EXPECT_EQ(got->granted_secs, *granted) << c.name;
            EXPECT_EQ(got->balance, c.balance - c.n) << c.name;
            EXPECT_EQ(s->spent_this_break, c.spent + c.n) << c.name;
            auto end = core::pass_end_for(s->rules, target, now);
            ASSERT_TRUE(end) << c.name;
            EXPECT_EQ(core::whole_secs_between(now, *end), c.pass_ends_in + *granted) << c.name;
            auto reason = s->store->query_value<std::string>("SELECT reason FROM token_ledger WHERE delta < 0");
            EXPECT_EQ(reason->value_or(""), "spent:News.test") << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), std::get<const char*>(c.want)) << c.name;
            EXPECT_EQ(s->spent_this_break, c.spent) << c.name;
            EXPECT_EQ(s->rules.passes, rules_before) << c.name;
            auto rows = s->store->query_value<int64_t>("SELECT count(*) FROM token_ledger WHERE reason LIKE 'spent:%'");
            EXPECT_EQ(rows->value_or(-1), 0) << c.name;
        }
    }
}

TEST(GameSpend, TypedTargetsBecomeSitesOrProgramsAndTheWindowsAreTold) {
    GameApp t;
    t.tokens(10, "focus_clean");
    t.break_running(core::SegmentKind::break_short, 3600);
    EXPECT_EQ(t.refusal("game_spend_token", R"({"target":"   "})"), "укажите, что разблокировать");
    const Json b = t.answer("game_spend_token", R"({"target":"  HTTPS://WWW.News.Test:8080/a?q=1  "})");
    EXPECT_EQ(b.dump(), R"({"balance":9,"granted_secs":600})");
    EXPECT_EQ(t.events.payloads("tokens:spent"), std::vector<std::string>{b.dump()});
    EXPECT_EQ(t.text("SELECT reason FROM token_ledger WHERE delta < 0"), "spent:HTTPS://WWW.News.Test:8080/a?q=1");
    {
        auto s = t.state();
        ASSERT_EQ(s->rules.passes.size(), 1u);
        EXPECT_EQ(s->rules.passes[0].kind, core::TargetKind::site);
        EXPECT_EQ(s->rules.passes[0].key, "news.test");
    }
    t.answer("game_spend_token", R"({"target":"My Editor","count":1})");
    t.answer("game_spend_token", R"({"target":"notepad"})");
    {
        auto s = t.state();
        ASSERT_EQ(s->rules.passes.size(), 3u);
        EXPECT_EQ(s->rules.passes[1].kind, core::TargetKind::app);
        EXPECT_EQ(s->rules.passes[1].key, "my editor");
        EXPECT_EQ(s->rules.passes[2].kind, core::TargetKind::app);
        EXPECT_EQ(s->spent_this_break, 3u);
    }
    t.english();
    EXPECT_EQ(t.refusal("game_spend_token", R"({"target":"x.test"})"), "at most 3 tokens can be spent in one break");
    t.refusal("game_spend_token", R"({"target":"x.test","count":-1})");  // refused by the decoder
}

TEST(GameSpend, OverlaySpendOpensItsTargetResetsTheGraceAndClosesTheOverlay) {
    GameApp t;
    t.tokens(5, "focus_clean");
    t.break_running(core::SegmentKind::break_short, 3600);
    EXPECT_EQ(t.refusal("overlay_spend_token", "{}", "overlay"), "оверлей уже закрыт — открывать нечего");
    {
        auto s = t.state();
        s->enforcement.target = core::ActivityTarget{core::TargetKind::app, "/usr/bin/game"};
        s->enforcement.first_seen = utc("2026-03-10T11:00:00Z");
        s->enforcement.confirmed = true;
        s->enforcement.busy = true;
        s->enforcement.overlay_shown = true;
    }
    t.clock.set(utc("2026-03-10T12:00:05Z"));
    const Json b = t.answer("overlay_spend_token", R"({"count":2})", "overlay");
    EXPECT_EQ(b["balance"], 3);
    EXPECT_EQ(t.text("SELECT reason FROM token_ledger WHERE delta < 0"), "spent:/usr/bin/game");
    EXPECT_EQ(t.events.payloads("tokens:spent").size(), 1u);
    {
        auto s = t.state();
        EXPECT_FALSE(s->enforcement.overlay_shown);
        EXPECT_FALSE(s->enforcement.confirmed);
        EXPECT_FALSE(s->enforcement.busy);
        EXPECT_EQ(s->enforcement.first_seen, utc("2026-03-10T12:00:05Z"));
    }
    const auto log = t.windows.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "hide overlay"), log.end());
    EXPECT_EQ(t.refusal("overlay_spend_token", "{}", "overlay"), "оверлей уже закрыт — открывать нечего");
}

// ---- game state ----

TEST(GameState, FreshProfileAndQuestsStoredOnce) {
    GameApp t;
    const Json g = t.answer("game_state", "{}", "overlay");
    std::vector<std::string> keys;
    for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(fmt::format("{}", fmt::join(keys, " ")),
              "xp level level_gained level_needed tokens spent_this_break can_spend spend_hint streak quests "
              "achievements unlocked allowance_secs useful_pack bet min_grant_secs chain_best title next_title "
              "ladder look perks");
    EXPECT_EQ(g["xp"], 0);
    EXPECT_EQ(g["level"], 1);
    EXPECT_EQ(g["level_gained"], 0);
    EXPECT_EQ(g["level_needed"], 15);
    EXPECT_EQ(g["can_spend"], false);
    EXPECT_EQ(g["spend_hint"], "жетон тратится только в перерыве");
    EXPECT_EQ(g["streak"].dump(), R"({"current":0,"best":0,"freezes":0,"last_counted":null})");
    EXPECT_EQ(g["title"], g["ladder"][0]["title"]);
    EXPECT_EQ(g["next_title"][0], 2);
    EXPECT_EQ(g["next_title"][1], g["ladder"][1]["title"]);
    EXPECT_EQ(g["ladder"].size(), 21u);
    EXPECT_EQ(g["ladder"][1]["xp"], 15);
    EXPECT_EQ(g["bet"].dump(), R"({"staked":0,"goal":6,"done":0,"payout":null,"settled":false,"can_place":false,)"
                               R"("hint":"Новые ставки больше не принимаются.","max_stake":0,"balance":0})");
    EXPECT_EQ(g["perks"], game::game_limits_json(game::GameLimits{}));
    EXPECT_EQ(g["quests"].size(), 3u);
    const int64_t stored = t.count("SELECT count(*) FROM quests");
    EXPECT_EQ(stored, 3);
    t.answer("game_state");
    EXPECT_EQ(t.count("SELECT count(*) FROM quests"), stored);
}

TEST(GameState, LevelsNeverDropBelowThePaidOne) {
    EXPECT_EQ(game::level_view(15, 0), (game::LevelView{15, 2, 0, 17}));
    EXPECT_EQ(game::level_view(14, 0), (game::LevelView{14, 1, 14, 1}));
    EXPECT_EQ(game::level_view(-5, 0), (game::LevelView{0, 1, 0, 15}));
    // Level 4 starts at 51 XP; a paid level 5 shows 5 with nothing gathered.
    EXPECT_EQ(game::level_view(60, 5), (game::LevelView{60, 5, 0, 5 * 19 - 60}));
}

TEST(GameState, SpendingNowInABreak) {
    using K = core::SegmentKind;
    const game::GameLimits base;
    struct Case {
        std::optional<K> kind;
        bool open_ended;
        int64_t left, balance;
        uint32_t spent;
        bool can;
        const char* hint;
        uint32_t useful;
    } cases[] = {
        {K::break_short, false, 59, 5, 0, false, "перерыв кончается — жетон не окупится", 0},
        {K::break_short, false, 1000, 2, 0, true, nullptr, 2},
        {K::break_short, false, 500, 2, 0, true, nullptr, 1},
        {K::break_long, true, 0, 9, 0, true, nullptr, 3},
        {K::break_long, false, 1000, 0, 0, false, "жетонов нет — заверши отрезок без нарушений", 0},
        {K::break_long, false, 1000, 5, 3, false, "за один перерыв можно потратить не больше 3 жетонов", 0},
        {K::focus, false, 1000, 5, 0, false, "жетон тратится только в перерыве", 0},
        {std::nullopt, false, 0, 5, 0, false, "жетон тратится только в перерыве", 0},
    };
    for (const Case& c : cases) {
        const game::SpendNow s = game::spend_now(c.kind, c.open_ended, c.left, c.balance, c.spent, base);
        EXPECT_EQ(s.can_spend, c.can) << c.left;
        EXPECT_EQ(s.hint ? game::spend_refusal_text(*s.hint, false) : std::string(), c.hint ? c.hint : "") << c.left;
        EXPECT_EQ(s.useful_pack, c.useful) << c.left;
    }
}

// ---- bets and the wallet debt ----

TEST(GameBets, RefundsConvergeForTwoDevices) {
    // Both devices hold the merged ledger; each reconciles only its own stakes.
    GameApp a, b;
    const std::string dev_a = *storage::ensure_device_id(*a.state()->store);
    const std::string dev_b = *storage::ensure_device_id(*b.state()->store);
    const int64_t day = 20260309;
    auto merged = [&](GameApp& t, std::string_view winner) {
        t.tokens(-3, "bet", "2026-03-09T07:00:00Z", dev_a, day);
        t.tokens(-5, "bet", "2026-03-09T07:30:00Z", dev_b, day);
        t.tokens(-4, "bet", "2026-03-01T07:30:00Z", dev_a, 20260301);  // no bet row that day
        auto s = t.state();
        const bool first = winner == "a";
        ASSERT_TRUE(s->store->execute("INSERT OR REPLACE INTO day_bets (date, staked, goal, placed_at) VALUES "
                                      "('2026-03-09', ?1, 6, ?2)",
                                      first ? 3 : 5, first ? "2026-03-09T07:00:00Z" : "2026-03-09T07:30:00Z"));
    };
    merged(a, "b");
    merged(b, "b");
    auto refunds = [](GameApp& t) {
        auto s = t.state();
        EXPECT_TRUE(bet::refund_orphaned_bets(*s->store, t.clock.now_utc()));
        auto r = s->store->query_value<std::optional<std::string>>(
            "SELECT group_concat(delta, ' ') FROM (SELECT delta FROM token_ledger WHERE reason = 'bet_refund' ORDER BY id)");
        return r && *r && **r ? ***r : std::string();
    };
    EXPECT_EQ(refunds(a), "3");
    EXPECT_EQ(refunds(b), "");
    EXPECT_EQ(refunds(a), "3");  // converged: nothing more
    // The surviving row becomes the first device's bet.
    for (GameApp* t : {&a, &b}) {
        auto s = t->state();
        ASSERT_TRUE(s->store->execute(
            "UPDATE day_bets SET staked = 3, placed_at = '2026-03-09T07:00:00Z' WHERE date = '2026-03-09'"));
    }
    EXPECT_EQ(refunds(a), "3 -3");
    EXPECT_EQ(refunds(b), "5");
    EXPECT_EQ(refunds(b), "5");
}

TEST(GameDebt, TheWorkedReplayQueuesOneNoticePerDebt) {
    GameApp t;
    t.tokens(5, "focus_clean", "2026-03-10T08:00:00Z", "A", std::nullopt);
    t.tokens(-3, "spent:x", "2026-03-10T08:01:00Z", "A");
    t.tokens(-4, "spent:y", "2026-03-10T08:02:00Z", "B");
    t.tokens(1, "focus_clean", "2026-03-10T08:03:00Z", "B");
    std::string marker;
    {
        auto s = t.state();
        auto id = s->store->query_value<int64_t>("SELECT id FROM token_ledger WHERE device_id = 'B' AND delta = -4");
        marker = "debt:B:" + std::to_string(**id);
        game::wallet_debt_notice(*s);
        game::wallet_debt_notice(*s);
        ASSERT_EQ(s->pending_notices.size(), 2u);
        const Notice& n = s->pending_notices[0];
        EXPECT_EQ(n.kind, "debt");
        EXPECT_EQ(n.tone, "warn");
        EXPECT_EQ(n.title, "Долг после обмена: 1 жетон");
        EXPECT_EQ(n.body, "Лавка откроется, когда новые отрезки закроют долг");
        EXPECT_EQ(n.link, marker);
        EXPECT_EQ(s->pending_notices[1].link, marker);
        EXPECT_TRUE(n.record_once);
        EXPECT_TRUE(n.to_bell);
        EXPECT_TRUE(n.toast);
        EXPECT_FALSE(n.urgent);
        EXPECT_FALSE(n.bell_only);
        ASSERT_EQ(n.actions.size(), 1u);
        EXPECT_EQ(n.actions[0].label, "В лавку");
        EXPECT_TRUE(n.actions[0].primary);
        EXPECT_EQ(n.actions[0].view, "results");
        EXPECT_EQ(n.actions[0].hint->value, "shop");
    }
    struct Case {
        int64_t owed;
        bool english;
        const char* title;
    } cases[] = {
        {2, false, "Долг после обмена: 2 жетона"}, {5, false, "Долг после обмена: 5 жетонов"},
        {21, false, "Долг после обмена: 21 жетон"}, {1, true, "Debt after sync: 1 token"},
        {3, true, "Debt after sync: 3 tokens"},
    };
    for (const Case& c : cases) {
        auto n = game::wallet_debt_notice_for(storage::TokenOverdraft{"B:7", c.owed}, c.english);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->title, c.title);
    }
    EXPECT_FALSE(game::wallet_debt_notice_for(storage::TokenOverdraft{std::nullopt, 0}, false));
    t.tokens(1, "focus_clean", "2026-03-10T09:00:00Z", "B");  // back to exactly zero
    auto s = t.state();
    s->pending_notices.clear();
    game::wallet_debt_notice(*s);
    EXPECT_TRUE(s->pending_notices.empty());
}
