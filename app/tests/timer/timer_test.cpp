#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "app/days/day_news.hpp"
#include "app/enforcement/enforcement_config.hpp"
#include "app/ground/day.hpp"
#include "app/shell/exit.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/quiet_foreground.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/scheduler.hpp"
#include "app/timer/timer.hpp"
#include "app/watcher/watcher.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/notes_repo.hpp"
#include "storage/segments_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"
#include "storage/violations_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;
using orvane::app::testing::refusal_text;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

struct TimerApp : TestApp {
    TimerApp() : TestApp(false) {
        clock.set(utc("2026-03-02T09:00:00Z"));
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
    }
    StateGuard state() { return lock_state(*app->state()); }
    int64_t count(const char* sql) {
        auto n = state()->store->query_value<int64_t>(sql);
        return n && *n ? **n : -1;
    }
    Json answer(const char* command, const char* args = "{}") {
        return answer_json(call("main", command, args), command);
    }
    std::string refusal(const char* command, const char* args = "{}") {
        return refusal_text(call("main", command, args), command);
    }
    // A trigger that makes every write of `table` fail.
    void break_writes(const char* table, const char* op = "INSERT") {
        auto ok = state()->store->exec(fmt::format(
            "CREATE TEMP TRIGGER break_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
            table, op));
        ASSERT_TRUE(ok) << ok.error().text();
    }
    void mend_writes(const char* table, const char* op = "INSERT") {
        (void)state()->store->exec(fmt::format("DROP TRIGGER IF EXISTS temp.break_{0}_{1}", table, op));
    }
    // The watcher's passes up to `until`, one every 30 s (a longer pause counts as sleep); the
    // last one's result.
    bool run_to(const char* until) {
        const core::UtcTime end = utc(until);
        bool ok = true;
        while (clock.now_utc() < end) {
            core::UtcTime next = core::add_secs(clock.now_utc(), 30);
            clock.set(next < end ? next : end);
            auto s = state();
            ok = advance_timer(*app, *s, clock.now_utc()).has_value();
        }
        return ok;
    }
    void violation_at(const char* when) {
        auto s = state();
        auto ok = storage::insert_violation(*s->store, utc(when), std::nullopt,
                                            core::ActivityTarget{core::TargetKind::site, "x.example"}, "overlay", 0);
        ASSERT_TRUE(ok) << ok.error().text();
    }
};

std::string text_of(const std::string& body) { return body; }

}  // namespace

TEST(TimerCommands, StartAnswersTheSnapshotAndRefusalsChangeNothing) {
    TimerApp t;
    Json idle = t.answer("timer_snapshot");
    EXPECT_EQ(idle["active"], false);
    EXPECT_EQ(idle.begin().key(), "timer_profile");  // the snapshot's own order

    EXPECT_EQ(text_of(t.refusal("timer_switch", R"({"kind":"Focus"})")), "неизвестная фаза: Focus");
    EXPECT_EQ(text_of(t.refusal("timer_switch", R"({"kind":"custom"})")), "Сначала включите свой отрезок в настройках");
    EXPECT_EQ(t.answer("timer_snapshot"), idle);

    Json started = t.answer("timer_start", R"({"taskId":null})");
    EXPECT_EQ(started["kind"], "focus");
    EXPECT_EQ(started["planned_secs"], 1500);
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"focus"})")), "Сначала завершите текущий отрезок");
    t.answer("timer_pause");
    // A paused segment is still open.
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"break_short"})")), "Сначала завершите текущий отрезок");
    EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 0);
    Json stopped = t.answer("timer_stop");
    EXPECT_EQ(stopped["active"], false);
    EXPECT_EQ(t.count("SELECT count(*) FROM segments WHERE outcome = 'aborted'"), 1);
    EXPECT_EQ(t.answer("day_zone"), Json(day_zone_offset()));
}

TEST(TimerCommands, UnplannedRefusalsKeepTheirOrder) {
    TimerApp t;
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"nap"})")), "неизвестная фаза: nap");
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"custom"})")),
              "Свой отрезок работает по заданной длительности");
    {
        auto s = t.state();
        s->machine.session_active = true;
        s->machine.awaiting = core::SegmentKind::break_short;
        s->machine.awaiting_since = t.clock.now_utc();
    }
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"focus"})")), "Сначала пройдите запланированный перерыв");
    Json brk = t.answer("timer_unplanned", R"({"kind":"break_short"})");
    EXPECT_EQ(brk["mode"], "open_ended");
}

TEST(TimerRecording, CasesOfACompletedFocus) {
    struct Case {
        const char* name;
        uint32_t chain_before;
        int violations;
        core::SegmentOutcome outcome;
        const char* rows;  // reason:amount of xp_events, then token_ledger (the day's recount
                           // gives the token of level 2, which the first focus reaches)
    } cases[] = {
        {"clean, completes a cycle", 3, 0, core::SegmentOutcome::completed,
         "focus:15 cycle:10 | focus_clean:1 cycle_clean:1 level:1"},
        {"one violation", 3, 1, core::SegmentOutcome::completed, "focus:10 cycle:10 | level:1"},
        {"clean, inside a cycle", 0, 0, core::SegmentOutcome::completed, "focus:15 | focus_clean:1 level:1"},
        {"skipped", 3, 0, core::SegmentOutcome::skipped, "|"},
    };
    for (const auto& c : cases) {
        TimerApp t;
        {
            auto s = t.state();
            s->machine.chain = c.chain_before;
        }
        t.answer("timer_start");
        for (int i = 0; i < c.violations; ++i) t.violation_at("2026-03-02T09:10:00Z");
        if (c.outcome == core::SegmentOutcome::skipped) {
            t.clock.set(utc("2026-03-02T09:10:00Z"));
            t.answer("timer_skip");
        } else {
            ASSERT_TRUE(t.run_to("2026-03-02T09:25:00Z")) << c.name;
        }
        std::string rows;
        for (const char* table : {"xp_events", "token_ledger"}) {
            auto s = t.state();
            auto got = s->store->query_rows<std::string, int64_t>(
                fmt::format("SELECT reason, {} FROM {} ORDER BY id", table == std::string("xp_events") ? "amount" : "delta",
                            table));
            ASSERT_TRUE(got);
            for (const auto& [reason, n] : *got) rows += fmt::format("{}:{} ", reason, n);
            if (table == std::string("xp_events")) rows += "| ";
        }
        while (!rows.empty() && rows.back() == ' ') rows.pop_back();
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(t.count(fmt::format("SELECT count(*) FROM segments WHERE kind = 'focus' AND outcome = '{}'",
                                      core::to_text(c.outcome)).c_str()),
                  1)
            << c.name;
        if (c.violations > 0) {
            EXPECT_EQ(t.count("SELECT count(*) FROM violations WHERE segment_id IS NOT NULL"), c.violations) << c.name;
        }
    }
}

TEST(TimerRecording, AFaultAtAnyWriteLeavesNothingAndARetryWritesOnce) {
    struct Fault {
        const char* table;
        const char* op;
    } faults[] = {{"segments", "INSERT"}, {"violations", "UPDATE"}, {"xp_events", "INSERT"}, {"token_ledger", "INSERT"}};
    for (const auto& f : faults) {
        TimerApp t;
        {
            auto s = t.state();
            s->machine.chain = 3;
        }
        t.answer("timer_start");
        t.violation_at("2026-03-02T09:01:00Z");
        if (std::string(f.table) == "token_ledger") {
            // A clean focus pays tokens: take the violation out again.
            (void)t.state()->store->exec("DELETE FROM violations");
        }
        ASSERT_TRUE(t.run_to("2026-03-02T09:24:50Z"));
        t.clock.set(utc("2026-03-02T09:25:00Z"));
        const core::Machine before = t.state()->machine;
        t.break_writes(f.table, f.op);
        {
            auto s = t.state();
            s->pending_notices.push_back(Notice{});
            const size_t notices = s->pending_notices.size();
            EXPECT_FALSE(advance_timer(*t.app, *s, t.clock.now_utc())) << f.table;
            EXPECT_EQ(s->machine, before) << f.table;
            EXPECT_EQ(s->pending_notices.size(), notices) << f.table;
        }
        EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 0) << f.table;
        EXPECT_EQ(t.count("SELECT count(*) FROM xp_events"), 0) << f.table;
        EXPECT_EQ(t.count("SELECT count(*) FROM token_ledger"), 0) << f.table;
        EXPECT_EQ(t.count("SELECT count(*) FROM violations WHERE segment_id IS NOT NULL"), 0) << f.table;
        t.mend_writes(f.table, f.op);
        {
            auto s = t.state();
            ASSERT_TRUE(advance_timer(*t.app, *s, t.clock.now_utc())) << f.table;
        }
        EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 1) << f.table;
        EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE reason = 'focus'"), 1) << f.table;
        EXPECT_EQ(t.count("SELECT count(*) FROM xp_events WHERE reason = 'cycle'"), 1) << f.table;
    }
}

TEST(TimerCommands, AFailedCommitPutsTheMachineBack) {
    TimerApp t;
    t.answer("timer_start");
    const core::Machine before = t.state()->machine;
    t.break_writes("segments");
    t.clock.set(utc("2026-03-02T09:05:00Z"));
    auto r = t.call("main", "timer_stop");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(text_of(r.body).find("disk is full"), std::string::npos) << r.body;
    EXPECT_EQ(t.state()->machine, before);
}

TEST(TimerExit, APlannedFocusIsAbortedAndAnOpenEndedOneSurvives) {
    {
        TimerApp t;
        t.answer("timer_start");
        t.clock.set(utc("2026-03-02T09:05:00Z"));
        run_exit_routine(*t.app);
        EXPECT_EQ(t.count("SELECT count(*) FROM segments WHERE outcome = 'aborted'"), 1);
    }
    TimerApp t;
    t.answer("timer_unplanned", R"({"kind":"focus","taskId":null})");
    t.clock.set(utc("2026-03-02T09:01:00Z"));
    run_exit_routine(*t.app);
    EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 0);
    auto stored = storage::get_setting(*t.state()->store, kMachineStateKey);
    ASSERT_TRUE(stored && *stored);
    auto m = core::read_machine(**stored);
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(m->current);
    EXPECT_EQ(m->current->elapsed, core::Duration::from_secs(60));

    // The next start takes the open-ended focus over; a planned one stored instead is dropped.
    t.app.reset();
    platform::FakeWindows fresh;  // the overlay not yet made, as in a new run
    t.app = std::make_unique<App>(app::testing::test_context(), Services{&t.clock, &t.locale, &fresh, nullptr},
                                  t.dir / "app.orvane");
    ASSERT_TRUE(run_setup(*t.app));
    {
        auto s = t.state();
        ASSERT_TRUE(s->machine.current);
        EXPECT_FALSE(s->machine.current->planned);
        EXPECT_EQ(s->segment_serial, std::optional<uint64_t>(1));
    }
    // The focus taken over may bring the overlay: its page is loaded at the start, as a focus start does.
    EXPECT_TRUE(fresh.is_built("overlay"));
    t.app.reset();
}

TEST(TimerWatcher, OneStepAdvancesCommitsAndRunsTheMorningGateOnce) {
    TimerApp t;
    {
        auto s = t.state();
        const std::string today = core::format_date(day_of(t.clock.now_utc()));
        ASSERT_TRUE(storage::insert_task(*s->store, "Отчёт", std::nullopt, std::nullopt, "mid", today, t.clock.now_utc()));
        // The computer's clock must be past the morning threshold for the gate to open.
        ASSERT_TRUE(storage::set_setting(*s->store, "work_from_min", "0"));
    }
    t.answer("timer_start");
    MorningGate gate;
    size_t notices = 0;
    for (int pass = 0; pass < 3; ++pass) {
        t.clock.set(core::add_secs(t.clock.now_utc(), 1));
        auto s = t.state();
        ASSERT_TRUE(timer_watcher_step(*t.app, *s, gate, 0));
        notices = s->pending_notices.size();
    }
    // 09:00 UTC is past 06:00 on any clock from UTC-3 to UTC+14; the reminder comes once.
    {
        auto s = t.state();
        size_t morning = 0;
        for (const auto& n : s->pending_notices) morning += n.kind == "morning";
        EXPECT_EQ(morning, 1u) << notices;
        EXPECT_EQ(s->machine.current->elapsed, core::Duration::from_secs(3));
    }
    // A failing commit leaves the Machine as before the pass; the next pass retries.
    t.break_writes("segments");
    t.clock.set(utc("2026-03-02T09:00:30Z"));
    ASSERT_TRUE(t.run_to("2026-03-02T09:24:59Z"));
    const core::Machine before = t.state()->machine;
    t.clock.set(utc("2026-03-02T09:25:00Z"));
    {
        auto s = t.state();
        EXPECT_FALSE(timer_watcher_step(*t.app, *s, gate, 0));
        EXPECT_EQ(s->machine, before);
    }
    t.mend_writes("segments");
    {
        auto s = t.state();
        EXPECT_TRUE(timer_watcher_step(*t.app, *s, gate, 0));
    }
    EXPECT_EQ(t.count("SELECT count(*) FROM segments WHERE outcome = 'completed'"), 1);
}

TEST(TimerCommands, UnplannedWaitsForALiveBreathingPractice) {
    TimerApp t;
    {
        auto s = t.state();
        s->live_practice = LivePractice{std::nullopt, "box", t.clock.now_utc(), 120, PracticeContext::solo};
    }
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"focus"})")), "Сначала завершите практику");
    {
        auto s = t.state();
        EXPECT_TRUE(s->live_practice.has_value());
        EXPECT_FALSE(s->machine.current.has_value());
        s->english = true;
    }
    EXPECT_EQ(text_of(t.refusal("timer_unplanned", R"({"kind":"break_short"})")), "Finish the practice first");
}

// A pass bought with tokens lasts no longer than the segment it was bought in.
TEST(TimerRecording, BoughtPassesEndWithTheirSegment) {
    const core::ActivityTarget site{core::TargetKind::site, "news.example"};
    auto grant = [&](TimerApp& t) {
        auto s = t.state();
        const core::UtcTime now = t.clock.now_utc();
        ASSERT_EQ(core::grant_timed_pass(s->rules, site, 3600, now, core::add_secs(now, 86400)), 3600);
    };
    auto passes = [](TimerApp& t) { return t.state()->rules.passes.size(); };
    struct Case {
        const char* name;
        std::vector<const char*> before;  // actions that lead to the segment where the pass is bought
        const char* ends;                 // the action that ends that segment; "": its time runs out
        size_t left;
    } cases[] = {
        {"the break is skipped", {"timer_start", "timer_skip"}, "timer_skip", 0},
        {"the break runs out", {"timer_start", "timer_skip"}, "", 0},
        {"the session stops in a break", {"timer_start", "timer_skip"}, "timer_stop", 0},
        {"a new session starts", {"timer_start", "timer_skip", "timer_stop"}, "timer_start", 0},
        {"the unplanned group ends", {}, "timer_finish", 0},
        {"a pause keeps it", {"timer_start", "timer_skip"}, "timer_pause", 1},
    };
    for (const auto& c : cases) {
        TimerApp t;
        for (const char* a : c.before) t.answer(a);
        if (c.before.empty()) t.answer("timer_unplanned", R"({"kind":"break_short","taskId":null})");
        t.clock.set(core::add_secs(t.clock.now_utc(), 60));
        grant(t);
        ASSERT_EQ(passes(t), 1u) << c.name;
        t.clock.set(core::add_secs(t.clock.now_utc(), 60));
        if (*c.ends == '\0') ASSERT_TRUE(t.run_to(core::format_utc(core::add_secs(t.clock.now_utc(), 600)).c_str()));
        else t.answer(c.ends);
        EXPECT_EQ(passes(t), c.left) << c.name;
        // The next reload of the rules carries nothing over either.
        auto s = t.state();
        ASSERT_TRUE(reload_enforcement(*s, t.clock.now_utc()));
        EXPECT_EQ(s->rules.passes.size(), c.left) << c.name;
    }
}

TEST(TimerRecording, AFocusAcrossMidnightIsCountedOnTheDayItEnded) {
    TimerApp t;
    const core::Date next = day_of(utc("2026-03-03T12:00:00Z"));
    const core::UtcTime midnight = day_start(next);
    t.clock.set(core::add_secs(midnight, -600));
    t.answer("timer_start");
    ASSERT_TRUE(t.run_to(core::format_utc(core::add_secs(midnight, 900)).c_str()));
    EXPECT_EQ(t.count("SELECT count(*) FROM segments WHERE outcome = 'completed'"), 1);
    auto s = t.state();
    auto xp = s->store->query_value<int64_t>("SELECT xp_earned FROM day_stats WHERE date = ?1",
                                             core::format_date(next));
    ASSERT_TRUE(xp);
    ASSERT_TRUE(xp->has_value()) << "the day the focus ended was not counted";
    EXPECT_EQ(**xp, 15);
}

TEST(TimerRecording, ACycleAcrossMidnightIsDatedAtItsFocusEnd) {
    TimerApp t;
    const core::Date next = day_of(utc("2026-03-03T12:00:00Z"));
    const core::UtcTime midnight = day_start(next);
    {
        auto s = t.state();
        s->machine.chain = 3;  // this focus completes a cycle
    }
    t.clock.set(core::add_secs(midnight, -600));
    t.answer("timer_start");
    const core::UtcTime end = core::add_secs(midnight, 900);
    ASSERT_TRUE(t.run_to(core::format_utc(core::add_secs(end, -10)).c_str()));
    // The pass that sees the end comes well after it (a gap the timer runs through, as a
    // session that another device owns does): the rewards keep the focus's own end.
    t.state()->machine.gap = core::GapPolicy::continue_;
    t.clock.set(core::add_secs(end, 300));
    {
        auto s = t.state();
        ASSERT_TRUE(advance_timer(*t.app, *s, t.clock.now_utc()));
    }
    auto s = t.state();
    auto stamps = s->store->query_rows<std::string, std::string>("SELECT reason, ts FROM xp_events ORDER BY id");
    ASSERT_TRUE(stamps);
    ASSERT_EQ(stamps->size(), 2u);
    for (const auto& [reason, ts] : *stamps) EXPECT_EQ(*core::parse_utc(ts), end) << reason;
    // The rewards are dated on the second day, so that day is counted too.
    auto xp = s->store->query_value<int64_t>("SELECT xp_earned FROM day_stats WHERE date = ?1",
                                             core::format_date(next));
    ASSERT_TRUE(xp);
    ASSERT_TRUE(xp->has_value()) << "the day the focus ended was not counted";
    EXPECT_GE(**xp, 25);
}

TEST(TimerCommands, ACorrectionBringsNoGameNews) {
    TimerApp t;
    t.answer("timer_unplanned", R"({"kind":"focus","taskId":null})");
    ASSERT_TRUE(t.run_to("2026-03-02T10:00:00Z"));
    t.answer("timer_finish");
    std::string group;
    {
        auto s = t.state();
        auto id = s->store->query_value<std::string>("SELECT group_id FROM segments LIMIT 1");
        ASSERT_TRUE(id && *id);
        group = **id;
        s->pending_news = {};
        // Experience not yet counted: the recount of the day reaches new levels.
        ASSERT_TRUE(s->store->exec(
            "INSERT INTO xp_events (ts, amount, reason) VALUES ('2026-03-02T09:30:00Z', 300, 'focus')"));
    }
    const std::string empty = stats::day_news_json(stats::DayNews{}, core::Language::Russian).dump();
    EXPECT_EQ(t.answer("timer_correct", fmt::format(R"({{"groupId":"{}","workedSecs":1800}})", group).c_str()),
              Json(nullptr));
    EXPECT_EQ(t.count("SELECT sum(worked_secs) FROM segments"), 1800);
    EXPECT_EQ(stats::day_news_json(t.state()->pending_news, core::Language::Russian).dump(), empty);
}

// Yesterday's focus was never counted (the program was closed before the day ended): the
// morning's summary of yesterday is built after the day is closed, so it shows that focus.
TEST(TimerWatcher, TheMorningSummaryComesAfterTheUnclosedDaysAreClosed) {
    TimerApp t;
    {
        auto s = t.state();
        ASSERT_TRUE(storage::set_setting(*s->store, "work_from_min", "0"));
        const core::UtcTime start = utc("2026-03-01T12:00:00Z");
        ASSERT_TRUE(storage::insert_named_segment(*s->store, core::SegmentKind::focus, std::nullopt, std::nullopt, 1500,
                                                  start, core::add_secs(start, 1500), core::SegmentOutcome::completed,
                                                  1500));
    }
    MorningGate gate;
    auto s = t.state();
    ASSERT_TRUE(timer_watcher_step(*t.app, *s, gate, 0));
    std::vector<std::string> kinds;
    for (const auto& n : s->pending_notices) kinds.push_back(n.kind + ":" + n.link.value_or(""));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "day_summary:yesterday:2026-03-01"), kinds.end())
        << ::testing::PrintToString(kinds);
}

// The first pass of a day closes the days and queues the morning's notices before the timer
// moves: what the timer's step queues (here the parked thoughts at a break's start) comes after.
TEST(TimerWatcher, TheMorningNoticesAreQueuedBeforeTheTimerMoves) {
    TimerApp t;
    {
        auto s = t.state();
        ASSERT_TRUE(storage::set_setting(*s->store, "work_from_min", "0"));
        ASSERT_TRUE(storage::insert_task(*s->store, "Отчёт", std::nullopt, std::nullopt, "mid", "2026-03-02",
                                         t.clock.now_utc()));
        ASSERT_TRUE(storage::insert_note(*s->store, "мысль", "", std::nullopt, "parked", true, std::nullopt,
                                         utc("2026-02-27T09:00:00Z")));
    }
    t.answer("timer_start");
    ASSERT_TRUE(t.run_to("2026-03-02T09:24:59Z"));
    t.clock.set(utc("2026-03-02T09:25:00Z"));
    MorningGate gate;
    auto s = t.state();
    ASSERT_TRUE(timer_watcher_step(*t.app, *s, gate, 0));
    std::vector<std::string> kinds;
    for (const auto& n : s->pending_notices) kinds.push_back(n.kind);
    const auto morning = std::find(kinds.begin(), kinds.end(), "morning");
    const auto parking = std::find(kinds.begin(), kinds.end(), "parking");
    ASSERT_NE(parking, kinds.end()) << ::testing::PrintToString(kinds);
    EXPECT_LT(morning, parking) << ::testing::PrintToString(kinds);
}

// The morning's task reminder is kept once a day by what the bell stores, not by the process: a
// digest the user cleared stays cleared after a restart the same day; the next day brings its own.
TEST(TimerWatcher, AClearedMorningDigestStaysClearedAfterARestartTheSameDay) {
    TimerApp t;
    {
        auto s = t.state();
        const std::string today = core::format_date(day_of(t.clock.now_utc()));
        ASSERT_TRUE(storage::insert_task(*s->store, "Отчёт", std::nullopt, std::nullopt, "mid", today, t.clock.now_utc()));
        ASSERT_TRUE(storage::set_setting(*s->store, "work_from_min", "0"));
    }
    orvane::app::testing::QuietForeground fg;
    auto pass = [&](WatcherMemory& memory, int64_t secs) {
        t.clock.set(core::add_secs(t.clock.now_utc(), secs));
        watcher_tick(*t.app, fg, memory);
    };
    // The task reminder is one item of the day's digest in the bell.
    auto mornings = [&] {
        size_t n = 0;
        for (const auto& row : t.answer("notifications_list")) {
            if (row["kind"] != "day_digest") continue;
            for (const auto& item : Json::parse(row["body"].get<std::string>())) n += item["kind"] == "morning";
        }
        return n;
    };
    WatcherMemory first;
    pass(first, 1);
    ASSERT_EQ(mornings(), 1u);
    t.answer("notifications_clear_all");
    EXPECT_EQ(mornings(), 0u);

    // Another task due today changes the reminder's text; the cleared digest still stays away.
    {
        auto s = t.state();
        const std::string today = core::format_date(day_of(t.clock.now_utc()));
        ASSERT_TRUE(storage::insert_task(*s->store, "Счёт", std::nullopt, std::nullopt, "mid", today, t.clock.now_utc()));
    }
    t.restart();
    WatcherMemory second;
    pass(second, 60);
    pass(second, 1);
    EXPECT_EQ(mornings(), 0u);

    // The next morning has a digest of its own.
    pass(second, 86'400);
    pass(second, 1);
    EXPECT_EQ(mornings(), 1u);
}

// The open activity interval is cut where a recorded segment ends, not at the later pass that
// records it, so it is that segment's evidence up to its end and no further. A failed write of
// it fails the recording; the interval stays open and the next pass stores it once.
TEST(TimerRecording, ActivityIsCutAtTheEndOfTheRecordedSegment) {
    TimerApp t;
    t.answer("timer_start");
    ASSERT_TRUE(t.run_to("2026-03-02T09:24:50Z"));
    // The watcher went on sampling while the timer's passes failed: the timer's next pass finds
    // a gap of over two minutes and closes the focus at its last tick, 09:24:50.
    {
        auto s = t.state();
        s->activity.open = core::OpenActivityInterval{"/usr/bin/gedit", "gedit", std::nullopt,
                                                      core::ActivityRunning{*s->segment_serial},
                                                      utc("2026-03-02T09:20:00Z"), utc("2026-03-02T09:26:50Z"), false};
    }
    t.clock.set(utc("2026-03-02T09:27:00Z"));
    const core::Machine before = t.state()->machine;
    t.break_writes("activity_intervals");
    {
        auto s = t.state();
        EXPECT_FALSE(advance_timer(*t.app, *s, t.clock.now_utc()));
        EXPECT_EQ(s->machine, before);
        EXPECT_TRUE(s->activity.open);
    }
    EXPECT_EQ(t.count("SELECT count(*) FROM segments"), 0);
    t.mend_writes("activity_intervals");
    {
        auto s = t.state();
        ASSERT_TRUE(advance_timer(*t.app, *s, t.clock.now_utc()));
        EXPECT_FALSE(s->activity.open);
        auto row = s->store->query_value<std::string>(
            "SELECT a.started_at || ' ' || a.ended_at || ' ' || s.ended_at || ' ' || s.outcome"
            " FROM activity_intervals a JOIN segments s ON s.id = a.segment_id");
        ASSERT_TRUE(row && *row);
        EXPECT_EQ(**row, "2026-03-02T09:20:00Z 2026-03-02T09:24:50Z 2026-03-02T09:24:50Z system_sleep");
    }
    EXPECT_EQ(t.count("SELECT count(*) FROM activity_intervals"), 1);
}

// The watcher sends the snapshot's text without a JSON value between: it must be the text the
// commands' value dumps to, with names that need escaping.
TEST(TimerSnapshotText, IsTheTextTheCommandValueDumpsTo) {
    core::TimerSnapshot plain;
    core::TimerSnapshot named;
    named.custom_name = "Личное \"время\"\t\\ \x01 ✓";
    named.custom_segment.name = "Прогулка\n";
    named.active = true;
    named.kind = core::SegmentKind::custom;
    named.elapsed_secs = 61;
    named.remaining_secs = 839;
    named.task_id = 7;
    for (const core::TimerSnapshot* s : {&plain, &named})
        EXPECT_EQ(timer_snapshot_text(*s), dump_json(timer_snapshot_value(*s)));
}
