// Phone away: the three records' readers and `validate_schedule` as one table, the stored-profile
// rule, the live detox record, the journal over a seeded profile, and the detox hold on the timer.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "app/ground/day.hpp"
#include "app/phone/phone_away.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

constexpr const char* kStart = "Укажите время начала в формате ЧЧ:ММ";
constexpr const char* kEnd = "Укажите время окончания в формате ЧЧ:ММ";
constexpr const char* kDays = "Некорректные дни недели";
constexpr const char* kLength = "Выберите дни недели и промежуток от 15 минут до 12 часов";
constexpr const char* kMinutes = "Выберите время от 15 минут до 12 часов";

}  // namespace

TEST(PhoneAwayPreferences, ReaderAndValidationTable) {
    struct Case {
        const char* json;
        const char* read_error;  // a part of the reader's text; null: reads
        const char* verdict;     // validate_schedule; null: passes
    } cases[] = {
        {"{}", nullptr, nullptr},
        {"[]", nullptr, nullptr},
        {"[45]", nullptr, nullptr},
        {"[30,90,true,false,true,[false,\"22:00\",\"07:00\",[0,1,2,3,4,5,6]]]", nullptr, nullptr},
        {"[30,90,true,false,true,{},1]", "invalid length 7, expected struct Preferences with 6 elements", nullptr},
        {"{\"schedule\":{\"enabled\":true}}", nullptr, nullptr},  // 22:00 to 07:00 is 540 minutes
        {"{\"schedule\":[true,\"22:00\",\"07:00\",[0],1]}", "struct Schedule with 4 elements", nullptr},
        {"{\"schedule\":{\"days\":[1,1]}}", nullptr, kDays},
        {"{\"schedule\":{\"days\":[7]}}", nullptr, kDays},
        {"{\"schedule\":{\"days\":[255]}}", nullptr, kDays},
        {"{\"schedule\":{\"days\":[256]}}", "expected u8", nullptr},
        {"{\"schedule\":{\"days\":[-1]}}", "expected u8", nullptr},
        {"{\"schedule\":{\"days\":[1.0]}}", "invalid type: floating-point number", nullptr},
        {"{\"schedule\":{\"days\":null}}", "invalid type: null", nullptr},
        {"{\"schedule\":{\"days\":[null]}}", "invalid type: null", nullptr},
        {"{\"schedule\":null}", "invalid type: null, expected struct Schedule", nullptr},
        {"{\"notify\":null}", "invalid type: null, expected a boolean", nullptr},
        {"{\"goal_minutes\":null}", "invalid type: null", nullptr},
        {"[null]", "invalid type: null", nullptr},
        {"null", "invalid type: null, expected struct Preferences", nullptr},
        {"\"x\"", "invalid type: string, expected struct Preferences", nullptr},
        {"{\"notify\":1}", "expected a boolean", nullptr},
        {"{\"default_minutes\":4294967295}", nullptr, kMinutes},
        {"{\"default_minutes\":4294967296}", "expected u32", nullptr},
        {"{\"default_minutes\":14,\"schedule\":{\"enabled\":false}}", nullptr, kMinutes},
        {"{\"goal_minutes\":721}", nullptr, kMinutes},
        {"{\"goal_minutes\":720,\"default_minutes\":15}", nullptr, nullptr},
        {"{\"unknown\":null,\"schedule\":{\"other\":[]}}", nullptr, nullptr},
        {"{\"schedule\":{\"start\":\"9:30\"}}", nullptr, kStart},
        {"{\"schedule\":{\"start\":\"+9:30\"}}", nullptr, nullptr},
        {"{\"schedule\":{\"start\":\"24:00\"}}", nullptr, kStart},
        {"{\"schedule\":{\"start\":\"23:59\"}}", nullptr, nullptr},
        {"{\"schedule\":{\"start\":\"23-59\"}}", nullptr, kStart},
        {"{\"schedule\":{\"start\":\"++:00\"}}", nullptr, kStart},
        {"{\"schedule\":{\"start\":\"12:60\"}}", nullptr, kStart},
        {"{\"schedule\":{\"start\":\"09:30 \"}}", nullptr, kStart},
        {"{\"schedule\":{\"end\":\"7:00\"}}", nullptr, kEnd},
        {"{\"schedule\":{\"start\":\"x\",\"end\":\"y\"}}", nullptr, kStart},
        {"{\"schedule\":{\"end\":\"07:00\",\"days\":[9],\"start\":\"x\"}}", nullptr, kStart},
        {"{\"schedule\":[true,\"08:00\",\"20:00\"]}", nullptr, nullptr},  // 720 minutes
        {"{\"schedule\":[true,\"08:00\",\"20:01\"]}", nullptr, kLength},
        {"{\"schedule\":[true,\"10:00\",\"10:00\"]}", nullptr, kLength},
        {"{\"schedule\":[false,\"10:00\",\"10:00\"]}", nullptr, nullptr},
        {"{\"schedule\":[true,\"23:50\",\"00:05\"]}", nullptr, nullptr},  // 15 minutes over midnight
        {"{\"schedule\":[true,\"23:50\",\"00:04\"]}", nullptr, kLength},
        {"{\"schedule\":[true,\"22:00\",\"07:00\",[]]}", nullptr, kLength},
        {"{\"schedule\":[false,\"22:00\",\"07:00\",[]]}", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto p = preferences_from_value(Json::parse(c.json));
        if (c.read_error) {
            ASSERT_FALSE(p) << c.json;
            EXPECT_NE(p.error().find(c.read_error), std::string::npos) << c.json << " -> " << p.error();
            continue;
        }
        ASSERT_TRUE(p) << c.json << " -> " << p.error();
        const auto verdict = validate_schedule(*p);
        EXPECT_EQ(verdict ? std::string(*verdict) : std::string("<passes>"), c.verdict ? c.verdict : "<passes>")
            << c.json;
    }
    // Defaults, and what one value in the array form changes.
    EXPECT_EQ(*preferences_from_value(Json::array()), Preferences{});
    Preferences one;
    one.default_minutes = 45;
    EXPECT_EQ(*preferences_from_value(Json::parse("[45]")), one);
    EXPECT_EQ(preferences_json(Preferences{}).dump(),
              R"({"default_minutes":30,"goal_minutes":90,"notify":true,"quiet":false,"show_on_desktop":true,)"
              R"("schedule":{"enabled":false,"start":"22:00","end":"07:00","days":[0,1,2,3,4,5,6]}})");
}

TEST(PhoneAwayPreferences, StoredProfilesCountOnlyWhenWholeAndTheirOwn) {
    auto profile = [](const char* id, const std::string& p = R"({"goal_minutes":60})") {
        return fmt::format(R"({{"device_id":"{}","name":"Pixel","preferences":{},"updated_at":"t"}})", id, p);
    };
    struct Case {
        std::string key, value;
        bool counts;
    } cases[] = {
        {"phone_away:a", profile("a"), true},
        {"phone_away:a", profile("b"), false},  // claims another phone
        {"phone_away:A", profile("a"), false},  // bytewise
        {"phone_away:", profile(""), true},
        {"phone_away_a", profile("a"), false},
        {"phone_away:a", R"({"device_id":"a","name":"P","preferences":{}})", false},  // no updated_at
        {"phone_away:a", R"({"device_id":"a","device_id":"a","name":"P","preferences":{},"updated_at":""})", false},
        {"phone_away:a", R"(["a","P",{},""])", true},
        {"phone_away:a", R"(["a","P",{}])", false},
        {"phone_away:a", R"(["a","P",{},"",1])", false},
        {"phone_away:a", R"(["a","P",null,""])", false},
        {"phone_away:a", R"(["a",null,{},""])", false},
        {"phone_away:a", profile("a") + " x", false},
        {"phone_away:a", " " + profile("a") + "\n", true},
        {"phone_away:a", profile("a", R"({"default_minutes":14})"), false},  // fails validation
        {"phone_away:a", profile("a", R"({"schedule":{"days":[3,3]}})"), false},
        {"phone_away:a", profile("a", R"({"schedule":{"days":[3],"days":[4]}})"), false},  // duplicate inside
    };
    for (const auto& c : cases) {
        auto got = counted_phone_profile(c.key, c.value);
        EXPECT_EQ(got.has_value(), c.counts) << c.key << " = " << c.value;
    }
    // The array form is a whole profile; reported against four elements when short.
    auto short_one = read_phone_profile(R"(["a","P",{}])");
    ASSERT_FALSE(short_one);
    EXPECT_NE(short_one.error().find("struct PhoneProfile with 4 elements"), std::string::npos) << short_one.error();
    auto not_one = read_phone_profile("7");
    ASSERT_FALSE(not_one);
    EXPECT_NE(not_one.error().find("struct PhoneProfile"), std::string::npos) << not_one.error();
    auto missing = read_phone_profile(R"({"device_id":"a","name":"P","preferences":{}})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `updated_at`"), std::string::npos);
}

TEST(PhoneAwayLive, ObjectOrArrayOfThreeOrFourWithOffsets) {
    const Live base{utc("2026-05-10T08:00:00Z"), utc("2026-05-10T09:30:00Z"), true, {}};
    Live with_apps = base;
    with_apps.allowed = {"org.maps", "org.music"};
    struct Case {
        const char* text;
        std::optional<Live> want;
    } cases[] = {
        {R"({"started_at":"2026-05-10T08:00:00Z","ends_at":"2026-05-10T09:30:00Z","quiet":true})", base},
        {R"({"started_at":"2026-05-10T11:00:00+03:00","ends_at":"2026-05-10T09:30:00.000Z","quiet":true,"x":1})", base},
        {R"(["2026-05-10T08:00:00Z","2026-05-10T09:30:00Z",true])", base},
        {R"(["2026-05-10T08:00:00Z","2026-05-10T09:30:00Z",true,["org.maps","org.music"]])", with_apps},
        {R"(["2026-05-10T08:00:00Z","2026-05-10T09:30:00Z"])", std::nullopt},
        {R"(["2026-05-10T08:00:00Z","2026-05-10T09:30:00Z",true,[],5])", std::nullopt},
        {R"({"started_at":"2026-05-10T08:00:00Z","ends_at":"2026-05-10T09:30:00Z"})", std::nullopt},
        {R"({"started_at":"2026-05-10T08:00:00Z","ends_at":"2026-05-10T09:30:00Z","quiet":null})", std::nullopt},
        {R"({"started_at":"2026-05-10T08:00:00Z","ends_at":"2026-05-10T09:30:00Z","quiet":true,"allowed":null})",
         std::nullopt},
        {R"({"started_at":"2026-05-10T08:00:00","ends_at":"2026-05-10T09:30:00Z","quiet":true})", std::nullopt},
        {R"({"started_at":"2026-05-10T08:00:00Z","ends_at":"2026-05-10T09:30:00Z","quiet":true,"quiet":false})",
         std::nullopt},
        {R"("2026-05-10T08:00:00Z")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = read_live(c.text);
        if (!c.want) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text << " -> " << got.error();
        EXPECT_EQ(*got, *c.want) << c.text;
    }
}

namespace {

struct PhoneApp : TestApp {
    core::UtcTime now = utc("2026-05-10T12:00:00Z");
    PhoneApp() : TestApp(false) {
        clock.set(now);
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        auto s = state();
        EXPECT_TRUE(storage::set_setting(*s->store, "day_zone_secs", "10800"));
        load_day_zone(*s->store, clock);
    }
    StateGuard state() { return lock_state(*app->state()); }
    void exec(const std::string& sql) { ASSERT_TRUE(state()->store->exec(sql)) << sql; }
    void session(int64_t id, const char* device, const char* ended, const char* outcome = "completed",
                 uint32_t secs = 1800) {
        exec(fmt::format("INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome) "
                         "VALUES ({}, '{}', '2020-01-01T00:00:00Z', '{}', {}, '{}')",
                         id, device, ended, secs, outcome));
    }
    Json journal(const std::string& args = "{}") { return answer_json(call("main", "detox_journal", args), args); }
    // The refusal's text, or "<ok>" for an answer: some tests show a call is let through.
    std::string refusal(const std::string& command, const std::string& args = "{}") {
        auto r = call("main", command, args);
        return r.ok ? "<ok>" : r.body;
    }
};

}  // namespace

TEST(PhoneAwayDetoxJournal, EmptyProfileAndDefaultRange) {
    PhoneApp t;
    Json j = t.journal();
    EXPECT_EQ(j.dump(), R"({"devices":[],"device_id":null,"preferences":)" + preferences_json(Preferences{}).dump() +
                            R"(,"rows":[],"completed_days":[],"today":"2026-05-10","shared":true})");
    // Ended today (by the day zone, three hours east) counts without arguments; so does 10 April.
    t.session(1, "p", "2026-05-10T20:59:59Z");   // 23:59:59 local, still today
    t.session(2, "p", "2026-05-10T21:00:00Z");   // tomorrow local: outside the range, but its day counts
    t.session(3, "p", "2026-04-09T21:00:00Z");   // 10 April 00:00 local: the first instant
    t.session(4, "p", "2026-04-09T20:59:59Z");   // 9 April
    t.session(5, "p", "2025-01-01T10:00:00Z", "broken");
    j = t.journal();
    std::vector<int64_t> ids;
    for (const Json& r : j["rows"]) ids.push_back(r["id"]);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(j["completed_days"], Json::parse(R"(["2026-04-09","2026-04-10","2026-05-10","2026-05-11"])"));
    EXPECT_EQ(j["devices"][0]["name"], "Телефон");
    EXPECT_EQ(j["devices"][0]["updated_at"], "");
    EXPECT_EQ(j["device_id"], "p");
}

TEST(PhoneAwayDetoxJournal, RangeRefusals) {
    PhoneApp t;
    constexpr const char* kYear = "Выберите период не больше года";
    struct Case {
        const char* args;
        const char* refusal;  // null: answers
    } cases[] = {
        {R"({"from":"2026-05-10","to":"2026-05-10"})", kYear},
        {R"({"to":"2026-05-12"})", kYear},
        {R"({"to":"2026-05-11"})", nullptr},
        {R"({"from":"2025-05-09","to":"2026-05-10"})", nullptr},  // 366 days
        {R"({"from":"2025-05-09","to":"2026-05-11"})", kYear},
        {R"({"from":"2026-05-11","to":"2026-05-10"})", kYear},
        {R"({"from":"2026-13-01"})", "Некорректная дата"},
        {R"({"from":"2026-13-01","to":"x"})", "Некорректная дата"},
        {R"({"to":"2026-02-30"})", "Некорректная дата"},
        {R"({"from":null,"to":null,"device":null})", nullptr},
        {R"({"from":20260510})", "invalid args `from` for command `detox_journal`"},
    };
    for (const auto& c : cases) {
        auto got = t.refusal("detox_journal", c.args);
        if (!c.refusal) EXPECT_EQ(got, "<ok>") << c.args;
        else EXPECT_TRUE(got.starts_with(c.refusal)) << c.args << " -> " << got;
    }
    ASSERT_TRUE(storage::set_setting(*t.state()->store, "language", "en"));
    t.state()->english = true;
    EXPECT_EQ(t.refusal("detox_journal", R"({"from":"x"})"), "Invalid date");
    EXPECT_EQ(t.refusal("detox_journal", R"({"to":"2030-01-01"})"), "Choose a period of at most a year");
}

TEST(PhoneAwayDetoxJournal, PhonesProfilesChoiceAndSharing) {
    PhoneApp t;
    auto store_profile = [&](const char* id, const char* name, const char* prefs) {
        ASSERT_TRUE(storage::set_setting(
            *t.state()->store, std::string("phone_away:") + id,
            fmt::format(R"({{"device_id":"{}","name":"{}","preferences":{},"updated_at":"u-{}"}})", id, name, prefs, id)));
    };
    store_profile("b", "Bee", R"({"goal_minutes":120})");
    store_profile("a", "Ay", R"({"show_on_desktop":false})");
    store_profile("z", "Zed", R"({"default_minutes":3})");  // fails validation: known by sessions only
    t.session(10, "z", "2026-05-09T10:00:00Z");
    t.session(11, "b", "2026-05-09T10:00:00Z");
    t.session(12, "b", "2026-05-09T10:00:00Z", "broken");
    // Rewards of the session's own device only.
    t.exec("INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES "
           "(1, 'b', '2026-05-09T10:00:00Z', 10, 'detox', 11), (2, 'z', '2026-05-09T10:00:00Z', 99, 'detox', 11), "
           "(3, 'b', '2026-05-09T10:00:00Z', 5, 'focus', 11)");
    t.exec("INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES "
           "(1, 'b', '2026-05-09T10:00:00Z', 1, 'detox', 11), (2, 'a', '2026-05-09T10:00:00Z', 7, 'detox', 11)");

    Json j = t.journal();
    std::vector<std::string> ids, names;
    for (const Json& d : j["devices"]) {
        ids.push_back(d["device_id"]);
        names.push_back(d["name"]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Ay", "Bee", "Телефон"}));
    EXPECT_EQ(j["device_id"], "a");
    EXPECT_FALSE(j["shared"]);
    EXPECT_FALSE(j["preferences"]["show_on_desktop"]);
    EXPECT_TRUE(j["rows"].empty());
    EXPECT_TRUE(j["completed_days"].empty());

    j = t.journal(R"({"device":"b"})");
    EXPECT_TRUE(j["shared"]);
    EXPECT_EQ(j["preferences"]["goal_minutes"], 120);
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["id"], 12);  // same end: the higher id first
    EXPECT_EQ(j["rows"][1]["xp"], 10);
    EXPECT_EQ(j["rows"][1]["tokens"], 1);
    EXPECT_EQ(j["completed_days"], Json::parse(R"(["2026-05-09"])"));

    j = t.journal(R"({"device":"nobody"})");
    EXPECT_EQ(j["device_id"], "nobody");
    EXPECT_TRUE(j["shared"]);
    EXPECT_TRUE(j["rows"].empty());
    EXPECT_EQ(j["devices"].size(), 3u);

    t.state()->english = true;
    EXPECT_EQ(t.journal()["devices"][2]["name"], "Phone");
}

TEST(PhoneAwayDetoxPreferencesSet, DecodesThenAlwaysRefuses) {
    PhoneApp t;
    for (const char* args : {R"({"preferences":{}})", R"({"preferences":[45]})",
                             R"({"preferences":{"default_minutes":3}})"}) {
        EXPECT_EQ(t.refusal("detox_preferences_set", args), "Измените настройки на телефоне") << args;
    }
    for (const char* args : {R"({"preferences":null})", R"({"preferences":[1,2,3,4,5,6,7]})", R"({})",
                             R"({"preferences":{"notify":null}})"}) {
        auto got = t.refusal("detox_preferences_set", args);
        EXPECT_TRUE(got.starts_with("invalid args `preferences` for command `detox_preferences_set`: ")) << got;
    }
    EXPECT_EQ(t.refusal("detox_start"), "Command detox_start not found");
    auto phone_keys = t.state()->store->query_value<int64_t>("SELECT count(*) FROM settings WHERE key LIKE 'phone_away:%'");
    EXPECT_EQ(**phone_keys, 0);
}

TEST(PhoneAwayLiveDetox, HoldsTheTimerStartsUntilItsEnd) {
    PhoneApp t;
    ASSERT_TRUE(storage::set_setting(*t.state()->store, "detox_state",
                                     R"({"started_at":"2026-05-10T11:00:00Z","ends_at":"2026-05-10T13:00:00Z","quiet":false})"));
    // Read at set-up only: a value stored later changes nothing until the next start.
    EXPECT_FALSE(t.state()->detox);
    EXPECT_EQ(t.refusal("timer_snapshot"), "<ok>");
    t.restart();
    ASSERT_TRUE(t.state()->detox);
    constexpr const char* kHeld = "идёт детокс — таймер после него";
    for (auto [cmd, args] : std::initializer_list<std::pair<const char*, const char*>>{
             {"timer_start", "{}"}, {"timer_next", "{}"}, {"timer_switch", R"({"kind":"break_short"})"},
             {"timer_unplanned", R"({"kind":"focus"})"}}) {
        EXPECT_EQ(t.refusal(cmd, args), kHeld) << cmd;
        EXPECT_FALSE(t.state()->machine.session_active) << cmd;
    }
    EXPECT_EQ(t.refusal("meditation_start", R"({"code":"box","secs":300,"context":"solo"})"), kHeld);
    // At the end instant the hold is over.
    t.clock.set(utc("2026-05-10T13:00:00Z"));
    EXPECT_EQ(t.refusal("timer_start"), "<ok>");
    EXPECT_TRUE(t.state()->machine.session_active);
}

TEST(PhoneAwayLiveDetox, LoadedOnlyFromAReadableValue) {
    TestApp t(false);
    t.clock.set(utc("2026-05-10T12:00:00Z"));
    ASSERT_TRUE(run_setup(*t.app));
    for (const char* text : {"", "{}", "not json", R"({"started_at":"x","ends_at":"y","quiet":true})",
                             R"(["2026-05-10T11:00:00Z","2026-05-10T13:00:00Z",false]   )"}) {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*s->store, "detox_state", text));
        EXPECT_EQ(load_detox_state(*s->store).has_value(), std::string_view(text).starts_with("[")) << text;
    }
}

TEST(PhoneAwayLiveDetox, ReadAgainWhenAnotherDatabaseIsOpened) {
    PhoneApp t;
    {
        auto s = t.state();
        EXPECT_FALSE(s->detox);
        // The detox state stays with its file: the account's own file holds a running one.
        auto next = prepare_account_profile(*t.app, *s, t.dir / "app.orvane", AccountProfile{"https://svc.example", 7}, false);
        ASSERT_TRUE(next && *next) << (next ? "" : next.error());
        ASSERT_TRUE(storage::set_setting(**next, "detox_state",
                                         R"(["2026-05-10T11:00:00Z","2026-05-10T13:00:00+00:00",true,["org.maps"]])"));
        ASSERT_TRUE(reload_state_after_switch(*t.app, *s, std::move(**next)));
        ASSERT_TRUE(s->detox);
        EXPECT_EQ(s->detox->allowed, std::vector<std::string>{"org.maps"});
        EXPECT_TRUE(s->detox->quiet);
    }
    EXPECT_EQ(t.refusal("timer_start"), "идёт детокс — таймер после него");
}
