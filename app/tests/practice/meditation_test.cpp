#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "app/ground/day.hpp"
#include "app/practice/meditation.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/timer.hpp"
#include "app/watcher/watcher.hpp"
#include "platform/foreground.hpp"
#include "storage/game_repo.hpp"
#include "storage/meditation_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/violations_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

// Another program in front, or nothing at all.
struct OneWindow final : platform::Foreground {
    std::optional<platform::ForegroundWindow> window;
    std::optional<platform::ForegroundWindow> foreground_window() override { return window; }
    uint32_t idle_seconds() override { return 0; }
    bool init_address_reader() override { return false; }
    std::optional<std::string> browser_address(const platform::ForegroundWindow&) override { return std::nullopt; }
};

platform::ForegroundWindow editor() {
    platform::ForegroundWindow w;
    w.exe_path = "/usr/bin/gedit";
    w.exe_stem = "gedit";
    w.type = "normal";
    return w;
}

struct BreathApp : TestApp {
    OneWindow fg;
    WatcherMemory memory;
    core::UtcTime t0 = utc("2026-03-02T09:00:00Z");
    BreathApp() : TestApp(false) {
        clock.set(t0);
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        // Days in UTC, whatever zone the machine is in.
        auto s = state();
        EXPECT_TRUE(storage::set_setting(*s->store, "day_zone_secs", "0"));
        load_day_zone(*s->store, clock);
    }
    StateGuard state() { return lock_state(*app->state()); }
    int64_t count(const std::string& sql) {
        auto n = state()->store->query_value<int64_t>(sql);
        return n && *n ? **n : -1;
    }
    std::string text(const std::string& sql) {
        auto v = state()->store->query_value<std::string>(sql);
        return v && *v ? **v : "<none>";
    }
    platform::Reply run(std::string command, std::string args = "{}") {
        return call("main", std::move(command), std::move(args));
    }
    Json answer(std::string command, std::string args = "{}") { return answer_json(run(command, args), command); }
    platform::Reply start(const char* code, uint32_t secs, const char* context = nullptr) {
        std::string args = fmt::format(R"({{"code":"{}","secs":{}{}}})", code, secs,
                                       context ? fmt::format(R"(,"context":"{}")", context) : "");
        return run("meditation_start", args);
    }
    // The watcher's pass at `secs` after t0.
    void tick_at(int64_t secs) {
        clock.set(core::add_secs(t0, secs));
        watcher_tick(*app, fg, memory);
    }
    void at(int64_t secs) { clock.set(core::add_secs(t0, secs)); }
    void advance() {
        auto s = state();
        ASSERT_TRUE(advance_timer(*app, *s, clock.now_utc()));
    }
    void set(const char* key, const std::string& value) {
        ASSERT_TRUE(storage::set_setting(*state()->store, key, value));
    }
    void violation() {
        auto s = state();
        ASSERT_TRUE(storage::insert_violation(*s->store, clock.now_utc(), std::nullopt,
                                              core::ActivityTarget{core::TargetKind::site, "x.example"}, "overlay", 0));
    }
    void practice_row(const char* code, const char* context, const char* outcome, core::UtcTime start, uint32_t secs) {
        auto s = state();
        ASSERT_TRUE(storage::insert_meditation_session(
            *s->store, {code, context, outcome, secs, start, core::add_secs(start, secs)}));
    }
    void break_writes(const char* table) {
        ASSERT_TRUE(state()->store->exec(fmt::format(
            "CREATE TEMP TRIGGER break_{0} BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, 'disk is full'); END", table)));
    }
};

}  // namespace

TEST(MeditationStart, RefusalsByContextInOrder) {
    // Each case sets the timer up, then asks for one start.
    enum class Timer { stopped, focus, short_break, awaiting_break, awaiting_focus, detox };
    struct Case {
        Timer timer;
        const char* code;
        uint32_t secs;
        const char* context;
        const char* refusal;  // null: accepted
    } cases[] = {
        {Timer::stopped, "nope", 60, "solo", "нет такой практики"},
        {Timer::stopped, "box", 60, nullptr, "практика — только в перерыве"},
        {Timer::stopped, "box", 300, "Solo", "практика — только в перерыве"},
        {Timer::stopped, "box", 300, "solo", nullptr},
        {Timer::stopped, "box", 330, "solo", "у этой практики нет такой длины"},
        {Timer::stopped, "478", 60, "solo", "у этой практики нет такой длины"},
        {Timer::stopped, "box", 120, "prefocus", "у этой практики нет такой длины"},
        {Timer::stopped, "coherent", 60, "prefocus", "у этой практики нет такой длины"},
        {Timer::stopped, "box", 60, "prefocus", nullptr},
        {Timer::stopped, "sigh", 60, "cooldown", "остывание — после нарушения в фокусе"},
        {Timer::focus, "box", 300, "solo", "отдельная практика — когда таймер стоит"},
        {Timer::focus, "box", 60, "prefocus", "минута перед фокусом — когда таймер стоит"},
        {Timer::focus, "box", 60, "break", "практика — только в перерыве"},
        {Timer::focus, "sigh", 60, "cooldown", "остывание — после нарушения в фокусе"},
        {Timer::short_break, "box", 300, nullptr, "до конца перерыва не хватит времени"},
        {Timer::short_break, "box", 120, nullptr, "у этой практики нет такой длины"},
        {Timer::short_break, "box", 180, nullptr, nullptr},
        {Timer::awaiting_break, "box", 60, "prefocus", "минута перед фокусом — когда таймер стоит"},
        {Timer::awaiting_focus, "box", 60, "prefocus", nullptr},
        {Timer::detox, "box", 300, "solo", "идёт детокс — таймер после него"},
        {Timer::detox, "box", 60, "prefocus", "идёт детокс — таймер после него"},
    };
    for (const auto& c : cases) {
        BreathApp t;
        const std::string label = fmt::format("{} {} {}", c.code, c.secs, c.context ? c.context : "-");
        switch (c.timer) {
            case Timer::stopped: break;
            case Timer::detox: t.state()->detox = Live{utc("2026-03-02T08:00:00Z"), utc("2026-03-02T10:00:00Z"), false, {}}; break;
            case Timer::focus: ASSERT_TRUE(t.run("timer_start").ok); break;
            case Timer::short_break: ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok); break;
            case Timer::awaiting_break:
            case Timer::awaiting_focus: {
                auto s = t.state();
                s->machine.session_active = true;
                s->machine.awaiting = c.timer == Timer::awaiting_break ? core::SegmentKind::break_short : core::SegmentKind::focus;
                break;
            }
        }
        auto r = t.start(c.code, c.secs, c.context);
        if (c.refusal) {
            EXPECT_FALSE(r.ok) << label;
            EXPECT_EQ(r.body, c.refusal) << label;
            EXPECT_FALSE(t.state()->live_practice) << label;
        } else {
            ASSERT_TRUE(r.ok) << label << ": " << r.body;
            EXPECT_EQ(Json::parse(r.body)["live"]["code"], c.code) << label;
        }
    }
}

TEST(MeditationStart, LiveFirstThenRoomSpacingAndOnePerBreak) {
    BreathApp t;
    ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
    // 300 s of break: 91 s pass, 209 s left cannot hold 3 min + 30 s; at 210 s left it can.
    t.at(91);
    t.advance();
    EXPECT_EQ(t.start("box", 180).body, "до конца перерыва не хватит времени");
    t.at(90);
    {
        auto s = t.state();
        s->machine.current->elapsed = core::Duration::from_secs(90);
    }
    ASSERT_TRUE(t.start("box", 180).ok);
    EXPECT_EQ(t.start("nope", 60).body, "практика уже идёт");
    EXPECT_EQ(t.start("box", 60, "solo").body, "практика уже идёт");

    // After a completed one, this break has had its practice even once the spacing allows.
    {
        auto s = t.state();
        s->live_practice.reset();
        s->break_practice_done = true;
    }
    EXPECT_EQ(t.start("box", 60).body, "в этом перерыве практика уже была");
}

TEST(MeditationStart, SpacingCountsWholeMinutesFromThisDevicesLastBreakPractice) {
    struct Case {
        int64_t since_end;
        const char* refusal;
    } cases[] = {{0, "следующая практика в перерыве — через 10 мин"},
                 {541, "следующая практика в перерыве — через 1 мин"},
                 {600, nullptr}};
    for (const auto& c : cases) {
        BreathApp t;
        t.practice_row("box", "break", "completed", core::add_secs(t.t0, -60 - c.since_end), 60);
        // A given-up one and another device's later one do not count.
        t.practice_row("box", "break", "gave_up", core::add_secs(t.t0, -30), 10);
        ASSERT_TRUE(t.state()->store->exec(
            "INSERT INTO meditation_sessions (id, device_id, started_at, ended_at, planned_secs, technique, outcome, "
            "context) VALUES (99, 'other', '2026-03-02T08:59:00Z', '2026-03-02T09:00:00Z', 60, 'box', 'completed', "
            "'break')"));
        ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
        auto r = t.start("box", 60);
        if (c.refusal) {
            EXPECT_EQ(r.body, c.refusal) << c.since_end;
            EXPECT_EQ(t.answer("meditation_state")["break_wait_mins"], c.since_end == 0 ? 10 : 1);
        } else {
            EXPECT_TRUE(r.ok) << r.body;
        }
    }
    // English: the template is looked up, then filled.
    BreathApp e;
    e.state()->english = true;
    e.practice_row("box", "break", "completed", core::add_secs(e.t0, -61), 60);
    ASSERT_TRUE(e.run("timer_switch", R"({"kind":"break_short"})").ok);
    EXPECT_EQ(e.start("box", 60).body, "the next practice in a break — in 10 min");
}

TEST(MeditationLife, CompletesAtThePlannedEndEvenWhenThePassIsLate) {
    BreathApp t;
    ASSERT_TRUE(t.start("box", 300, "solo").ok);
    t.tick_at(299);
    EXPECT_TRUE(t.state()->live_practice);
    t.tick_at(307);
    EXPECT_FALSE(t.state()->live_practice);
    EXPECT_EQ(t.text("SELECT ended_at || ' ' || outcome || ' ' || context FROM meditation_sessions"),
              "2026-03-02T09:05:00Z completed solo");
    EXPECT_EQ(t.count("SELECT amount FROM xp_events WHERE reason = 'meditation_solo' AND ts = '2026-03-02T09:05:00Z'"), 8);
    Json last = t.answer("meditation_state")["last"];
    EXPECT_EQ(last["outcome"], "completed");
    EXPECT_EQ(last["lived_secs"], 300);
    EXPECT_EQ(last["xp"], 8);
    EXPECT_FALSE(t.state()->meditation_changed);  // taken by the pass that sent meditation:changed
    EXPECT_TRUE(t.answer("meditation_dismiss")["last"].is_null());
}

TEST(MeditationLife, BrokenAfterTenSecondsAwayNotNinePlusNine) {
    BreathApp t;
    ASSERT_TRUE(t.start("box", 300, "solo").ok);
    // 9 s away, one pass back, 9 s away: still running.
    t.fg.window = editor();
    for (int s = 1; s <= 9; ++s) t.tick_at(s);
    t.fg.window.reset();
    t.tick_at(10);
    t.fg.window = editor();
    for (int s = 11; s <= 19; ++s) t.tick_at(s);
    EXPECT_TRUE(t.state()->live_practice);
    // A pause of more than 10 s between passes (sleep) forgets the run.
    t.tick_at(31);
    t.tick_at(40);
    EXPECT_TRUE(t.state()->live_practice);
    t.tick_at(41);
    EXPECT_FALSE(t.state()->live_practice);
    EXPECT_EQ(t.text("SELECT ended_at || ' ' || outcome FROM meditation_sessions"), "2026-03-02T09:00:41Z broken");
    EXPECT_EQ(t.answer("meditation_state")["last"]["lived_secs"], 41);
    EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE reason LIKE 'meditation%'"), 0);

    // An away run that would reach 10 s only after the planned end completes instead.
    BreathApp u;
    ASSERT_TRUE(u.start("box", 60, "prefocus").ok);
    u.fg.window = editor();
    for (int s = 55; s <= 64; ++s) u.tick_at(s);
    EXPECT_EQ(u.text("SELECT ended_at || ' ' || outcome FROM meditation_sessions"), "2026-03-02T09:01:00Z completed");
}

TEST(MeditationLife, GiveUpRecordsAndAMissingPracticeIsRefused) {
    BreathApp t;
    auto none = t.run("meditation_give_up");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.body, "практика не идёт");
    ASSERT_TRUE(t.start("box", 300, "solo").ok);
    t.at(5);
    Json st = t.answer("meditation_give_up");
    EXPECT_TRUE(st["live"].is_null());
    EXPECT_EQ(st["last"]["outcome"], "gave_up");
    EXPECT_EQ(st["last"]["lived_secs"], 5);
    EXPECT_EQ(st["last"]["xp"], 0);
    EXPECT_EQ(t.count("SELECT count(*) FROM meditation_sessions WHERE outcome = 'gave_up'"), 1);
    EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE reason LIKE 'meditation%'"), 0);
}

TEST(MeditationLife, PrefocusHandsOverWithinTenSecondsOnly) {
    // Given up: the focus starts in the same command, with the task.
    {
        BreathApp t;
        ASSERT_TRUE(t.run("meditation_start", R"({"code":"box","secs":60,"context":"prefocus","taskId":7})").ok);
        t.at(20);
        ASSERT_TRUE(t.run("meditation_give_up").ok);
        auto s = t.state();
        const auto snap = core::build_timer_snapshot(s->machine);
        EXPECT_TRUE(snap.active);
        EXPECT_EQ(snap.kind, core::SegmentKind::focus);
        EXPECT_EQ(snap.task_id, std::optional<int64_t>(7));
    }
    // Completed: the pass at the end starts it; a pass 11 s late does not.
    for (int64_t late : {10, 11}) {
        BreathApp t;
        ASSERT_TRUE(t.start("box", 60, "prefocus").ok);
        t.tick_at(60 + late);
        EXPECT_EQ(t.text("SELECT outcome FROM meditation_sessions"), "completed");
        auto s = t.state();
        EXPECT_EQ(core::build_timer_snapshot(s->machine).active, late <= 10) << late;
        EXPECT_FALSE(s->focus_after_breathing);
    }
    // Broken: no focus.
    BreathApp b;
    ASSERT_TRUE(b.start("box", 60, "prefocus").ok);
    b.fg.window = editor();
    for (int s = 1; s <= 11; ++s) b.tick_at(s);
    EXPECT_EQ(b.text("SELECT outcome FROM meditation_sessions"), "broken");
    EXPECT_FALSE(core::build_timer_snapshot(b.state()->machine).active);
}

// A stop ends the session, and with it the focus a finished minute before focus asked for: the
// minute the stop completes starts no focus at the next pass.
TEST(MeditationLife, ASessionEndDropsTheFocusAfterBreathing) {
    BreathApp t;
    {
        auto s = t.state();
        s->machine.session_active = true;
        s->machine.awaiting = core::SegmentKind::focus;
    }
    ASSERT_TRUE(t.run("meditation_start", R"({"code":"box","secs":60,"context":"prefocus","taskId":7})").ok);
    t.at(60);
    ASSERT_TRUE(t.run("timer_stop").ok);
    EXPECT_EQ(t.text("SELECT outcome FROM meditation_sessions"), "completed");
    EXPECT_FALSE(t.state()->focus_after_breathing);
    t.tick_at(61);
    EXPECT_FALSE(core::build_timer_snapshot(t.state()->machine).active);
    EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 0);
}

TEST(MeditationLife, TimerMovingOnInterruptsAtTheClosingTime) {
    BreathApp t;
    ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
    ASSERT_TRUE(t.start("box", 180).ok);
    t.at(100);
    ASSERT_TRUE(t.run("timer_stop").ok);
    EXPECT_EQ(t.text("SELECT ended_at || ' ' || outcome || ' ' || context FROM meditation_sessions"),
              "2026-03-02T09:01:40Z interrupted break");
    EXPECT_FALSE(t.state()->break_practice_done);
    // An interrupted one counts neither for spacing nor for the break.
    ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
    EXPECT_TRUE(t.start("box", 60).ok);

    // A focus started over a solo practice ends it at the new segment's start.
    BreathApp u;
    ASSERT_TRUE(u.start("box", 300, "solo").ok);
    u.at(20);
    ASSERT_TRUE(u.run("timer_start").ok);
    EXPECT_EQ(u.text("SELECT ended_at || ' ' || outcome || ' ' || context FROM meditation_sessions"),
              "2026-03-02T09:00:20Z interrupted solo");
    EXPECT_EQ(u.answer("meditation_state")["last"]["lived_secs"], 20);
}

TEST(MeditationXp, CapsByTheDayOfTheEndOverAllDevices) {
    struct Case {
        const char* context;
        uint32_t secs;
        int64_t earned;  // already that day, on another device
        int64_t paid;
    } cases[] = {{"solo", 300, 0, 8}, {"solo", 300, 45, 5}, {"solo", 300, 50, 0},
                 {"break", 60, 0, 3}, {"break", 60, 27, 3}, {"break", 180, 27, 3}, {"break", 180, 30, 0}};
    for (const auto& c : cases) {
        BreathApp t;
        const std::string reason = std::string(c.context) == "solo" ? "meditation_solo" : "meditation";
        if (c.earned > 0) {
            ASSERT_TRUE(t.state()->store->exec(fmt::format(
                "INSERT INTO xp_events (id, ts, amount, reason, device_id) VALUES (77, '2026-03-02T01:00:00Z', {}, "
                "'{}', 'other')",
                c.earned, reason)));
        }
        if (std::string(c.context) == "break") {
            ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
        }
        ASSERT_TRUE(t.start("box", c.secs, c.context).ok);
        t.tick_at(c.secs);
        EXPECT_EQ(t.answer("meditation_state")["last"]["xp"], c.paid) << c.context << c.earned;
        EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE ref_id IS NOT NULL AND reason = '" + reason + "'"),
                  c.paid > 0 ? 1 : 0);
        EXPECT_EQ(t.count("SELECT count(*) FROM meditation_sessions"), 1);
    }
}

TEST(MeditationXp, AFailedExperienceWriteKeepsNeitherRow) {
    BreathApp t;
    ASSERT_TRUE(t.start("box", 300, "solo").ok);
    t.break_writes("xp_events");
    t.tick_at(300);
    auto s = t.state();
    EXPECT_FALSE(s->live_practice);
    EXPECT_FALSE(s->practice_result);
    auto n = s->store->query_value<int64_t>("SELECT count(*) FROM meditation_sessions");
    EXPECT_EQ(n->value_or(-1), 0);
}

TEST(MeditationState, OffersFollowTheBreakTheFavouriteAndTheSettings) {
    BreathApp t;
    t.practice_row("box", "solo", "completed", core::add_secs(t.t0, -7200), 300);
    ASSERT_TRUE(t.run("timer_switch", R"({"kind":"break_short"})").ok);
    t.at(100);
    t.advance();
    // 200 s left after a box practice: coherent does not fit, sigh does.
    Json st = t.answer("meditation_state");
    EXPECT_EQ(st["offer"]["code"], "sigh");
    EXPECT_EQ(st["offer"]["secs"], 60);
    std::vector<std::string> codes;
    for (const auto& x : st["offer"]["techniques"]) codes.push_back(x["code"]);
    EXPECT_EQ(codes, (std::vector<std::string>{"box", "sigh", "478"}));
    EXPECT_TRUE(st["break_wait_mins"].is_null());
    EXPECT_TRUE(st["solo"].is_null());
    EXPECT_TRUE(st["prefocus"].is_null());

    t.set("meditation_offer", "off");
    st = t.answer("meditation_state");
    EXPECT_TRUE(st["offer"].is_null());

    // Stopped, favourite 478: solo rotates (478 has no solo lengths), prefocus takes 478.
    BreathApp u;
    u.set("meditation_favorite", "478");
    u.set("meditation_voice", "1");
    u.set("meditation_sound", "0");
    st = u.answer("meditation_state");
    EXPECT_EQ(st["solo"]["code"], "box");
    EXPECT_EQ(st["solo"]["secs"], 600);
    EXPECT_EQ(st["prefocus"]["code"], "478");
    EXPECT_EQ(st["favorite"], "478");
    EXPECT_EQ(st["voice"], false);
    EXPECT_EQ(st["sound"], true);
    u.set("meditation_offer", "off");
    st = u.answer("meditation_state");
    EXPECT_TRUE(st["solo"].is_null());
    EXPECT_FALSE(st["prefocus"].is_null());
}

TEST(MeditationState, CooldownAfterAViolationOncePerFocus) {
    BreathApp t;
    ASSERT_TRUE(t.run("timer_start").ok);
    EXPECT_TRUE(t.answer("meditation_state")["cooldown"].is_null());
    t.at(30);
    t.violation();
    Json st = t.answer("meditation_state");
    EXPECT_EQ(st["cooldown"]["code"], "sigh");
    ASSERT_TRUE(t.start("sigh", 60, "cooldown").ok);
    t.tick_at(95);
    st = t.answer("meditation_state");
    EXPECT_TRUE(st["cooldown"].is_null());
    EXPECT_EQ(st["cooldown_done"], true);
    EXPECT_EQ(t.start("sigh", 60, "cooldown").body, "остывание — после нарушения в фокусе");
    EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE reason LIKE 'meditation%'"), 0);
}

TEST(MeditationJournal, StreakWeekAndRecent) {
    BreathApp t;
    t.clock.set(utc("2026-03-05T12:00:00Z"));
    t.practice_row("box", "solo", "completed", utc("2026-03-01T10:00:00Z"), 300);
    t.practice_row("box", "solo", "completed", utc("2026-03-02T10:00:00Z"), 600);
    // Started before midnight, ended after: its minutes go to the day of its end.
    t.practice_row("sigh", "break", "completed", utc("2026-03-03T23:58:00Z"), 300);
    t.practice_row("box", "solo", "gave_up", utc("2026-03-05T09:00:00Z"), 300);
    Json j = t.answer("meditation_journal");
    EXPECT_EQ(j["streak"], 1);  // the 4th, ending yesterday
    EXPECT_EQ(j["best_streak"], 2);
    EXPECT_EQ(j["week"][6]["date"], "2026-03-05");
    EXPECT_EQ(j["week"][5]["minutes"], 5);
    EXPECT_EQ(j["week"][4]["minutes"], 0);
    EXPECT_EQ(j["minutes_week"], 20);
    EXPECT_EQ(j["minutes_total"], 20);
    EXPECT_EQ(j["recent"].size(), 4u);
    EXPECT_EQ(j["recent"][0]["outcome"], "gave_up");
    EXPECT_EQ(j["recent"][1]["day"], "2026-03-03");
    EXPECT_EQ(j["last_solo"]["secs"], 300);
    EXPECT_EQ(j["techniques"].size(), 5u);
    EXPECT_EQ(j["techniques"][0]["solo"][1], (Json{{"secs", 600}, {"xp", 15}}));
    EXPECT_EQ(j["can_start"], true);
}
