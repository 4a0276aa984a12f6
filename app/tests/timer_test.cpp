#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <fmt/format.h>

#include "app/day.hpp"
#include "app/exit.hpp"
#include "app/scheduler.hpp"
#include "app/tests/test_app.hpp"
#include "app/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"
#include "storage/violations_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;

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
    // Waits for the answer: the session's actions answer from the pool.
    platform::Reply call(std::string window, std::string command, std::string args = "{}") {
        std::promise<platform::Reply> p;
        auto f = p.get_future();
        app->invoke(platform::CommandRequest{{std::move(window), true}, std::move(command), std::move(args), false},
                    [&p](platform::Reply r) { p.set_value(std::move(r)); });
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
    Json answer(const char* command, const char* args = "{}") {
        auto r = call("main", command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.body;
        return r.ok ? Json::parse(r.body) : Json();
    }
    std::string refusal(const char* command, const char* args = "{}") {
        auto r = call("main", command, args);
        EXPECT_FALSE(r.ok) << command << ": " << r.body;
        return r.body;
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
    t.app = std::make_unique<App>(app::testing::test_context(), Services{&t.clock, &t.locale, &t.windows, nullptr},
                                  t.dir / "app.orvane");
    ASSERT_TRUE(run_setup(*t.app));
    {
        auto s = t.state();
        ASSERT_TRUE(s->machine.current);
        EXPECT_FALSE(s->machine.current->planned);
        EXPECT_EQ(s->segment_serial, std::optional<uint64_t>(1));
    }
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
