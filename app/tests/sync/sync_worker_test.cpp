// The sync worker's pauses (30 s, 5 s with work left, 60 s after a failure, at once on a wake-up,
// the 2 s queue check) and the 3 s limits before spending and at sign-out, on a clock the test
// moves: each case takes milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/account/auth.hpp"
#include "app/service/sync_signal.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_status.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/recorded_events.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

using Events = testing::RecordedEvents;

// Waits (really) for a condition another thread makes true; false after two seconds, or after
// `tries` milliseconds.
template <class F>
bool eventually(F&& f, int tries = 2000) {
    for (int i = 0; i < tries; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return f();
}

struct SyncWorker : ::testing::Test {
    FakeService service;
    ManualSyncClock clock;
    testing::TestApp t{false};
    Events events;

    SyncWorker() {
        t.run_sync_worker = true;
        t.sync_clock = &clock;
        t.clock.set(core::UtcTime::from_unix(1767225600));
        t.start(true);
        t.app->events().attach(&events);
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
    }
    ~SyncWorker() override { t.app->events().detach(&events); }

    uint64_t rounds() { return t.app->sync_worker()->worker_rounds(); }
    // The worker ran exactly `n` rounds and is waiting again.
    bool at(uint64_t n) {
        const bool reached = eventually([&] { return rounds() >= n; });
        std::this_thread::sleep_for(20ms);
        return reached && rounds() == n;
    }
    void advance(std::chrono::milliseconds by) { clock.advance(by); }
    Json last_done() {
        std::lock_guard lock(events.mu);
        for (auto it = events.events.rbegin(); it != events.events.rend(); ++it)
            if (it->name == "sync:done") return Json::parse(it->payload);
        return Json();
    }

    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    void sign_in() {
        service.add_account("w@x.example", "pw");
        auto r = call("auth_login", {{"email", "w@x.example"}, {"password", "pw"}});
        ASSERT_TRUE(r.ok) << r.body;
    }
};

// A wake-up stored while no worker ran (another program state of this process, or before the
// start): the first round, which runs at once, serves it, and the usual pause follows.
struct WakeBeforeTheStart {
    WakeBeforeTheStart() { wake_sync(); }
};
struct SyncWorkerAfterAStoredWake : WakeBeforeTheStart, SyncWorker {};

TEST_F(SyncWorkerAfterAStoredWake, TheFirstRoundServesIt) {
    ASSERT_TRUE(at(1));
    advance(29s);
    EXPECT_TRUE(at(1));
    advance(1s);
    EXPECT_TRUE(at(2));
}

TEST_F(SyncWorker, PausesWakeUpsAndTheQueueCheck) {
    // Signed out: the first attempt at once, then every 30 s or on a wake-up.
    ASSERT_TRUE(at(1));
    advance(29s);
    EXPECT_TRUE(at(1));
    advance(1s);
    EXPECT_TRUE(at(2));
    wake_sync();
    EXPECT_TRUE(at(3));
    EXPECT_EQ(events.count("sync:done"), 0u);

    // The sign-in wakes it; a good round sends sync:done and turns the queue check on.
    sign_in();
    ASSERT_TRUE(at(4));
    EXPECT_TRUE(eventually([&] { return events.count("sync:done") == 1; }));
    EXPECT_EQ(sync_status_snapshot().stage, "ready");
    ASSERT_TRUE(call("tasks_create", {{"title", "новая"}}).ok);
    advance(2s);
    EXPECT_TRUE(at(5));
    // Nothing queued: the full 30 s.
    for (int i = 0; i < 14; ++i) advance(2s);
    EXPECT_TRUE(at(5));
    advance(2s);
    EXPECT_TRUE(at(6));

    // After a failure only a wake-up or the 60 s end the pause; queued rows do not.
    service.sync().fault_prefix("/sync/v2/pull", FakeService::api_error(500, "internal", "down"));
    wake_sync();
    ASSERT_TRUE(at(7));
    EXPECT_EQ(sync_status_snapshot().stage, "offline");
    ASSERT_TRUE(call("tasks_create", {{"title", "ещё"}}).ok);
    advance(2s);
    advance(30s);
    EXPECT_TRUE(at(7));
    advance(28s);
    EXPECT_TRUE(at(8));
    EXPECT_EQ(sync_status_snapshot().stage, "ready");
}

// A wake-up and the pause's end at once: whichever end is examined first runs the round, and a
// wake-up not taken stays stored for the next wait, which then ends at once.
TEST_F(SyncWorker, AWakeUpAndThePausesEndAtOnceAreExaminedFromTheChosenEnd) {
    struct Case {
        unsigned first;
        uint64_t rounds;
    };
    uint64_t before = 1;
    ASSERT_TRUE(at(before));
    for (const Case c : {Case{1, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.first);
        t.app->sync_worker()->set_first_branch([first = c.first] { return first; });
        {
            // Both happen while the worker cannot look: the clock moves (its signal waits for
            // the lock) and the wake-up is stored.
            auto lock = sync_signal_lock();
            const SyncTime end = clock.now() + 30s;
            std::thread mover([&] { clock.advance(30s); });
            while (clock.now() < end) std::this_thread::yield();
            wake_sync_locked();
            lock.unlock();
            mover.join();
        }
        sync_signal_all();
        before += c.rounds;
        EXPECT_TRUE(at(before));
    }
}

TEST_F(SyncWorker, WorkLeftAfterARoundBringsTheNextInFiveSeconds) {
    ASSERT_TRUE(at(1));
    sign_in();
    ASSERT_TRUE(at(2));
    // One task queued 10,000 times: every push step reads a full 500 rows that fold to one record,
    // so a round ends its 20 steps with work left at the cost of 20 one-record requests.
    {
        auto state = lock_state(*t.app->state());
        storage::Store& store = *state->store;
        ASSERT_TRUE(store.exec("INSERT INTO tasks(id, title, created_at) VALUES (7, 'много правок', '2026-01-01T00:00:00Z')"));
        ASSERT_TRUE(store.exec("DELETE FROM sync_outbox WHERE seq < (SELECT max(seq) FROM sync_outbox)"));
        ASSERT_TRUE(store.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)\n"
                               "INSERT INTO sync_outbox(table_name, device_id, key, deleted, stamp)\n"
                               "SELECT table_name, device_id, key, deleted, stamp FROM sync_outbox, n"));
        ASSERT_EQ(*storage::pending_outbox_count(store), 10'000);
    }
    const size_t done_before = events.count("sync:done");
    wake_sync();
    // Twenty requests: more time than one on a busy machine.
    ASSERT_TRUE(eventually([&] { return rounds() >= 3; }, 30'000));
    ASSERT_TRUE(at(3));
    ASSERT_TRUE(eventually([&] { return events.count("sync:done") == done_before + 1; }));
    // One record a step, all 20 steps taken.
    EXPECT_EQ(last_done().value("sent", 0), 20) << last_done().dump();
    // Work left: the next round after 5 s, not 30 s.
    advance(4900ms);
    EXPECT_TRUE(at(3));
    advance(100ms);
    EXPECT_TRUE(at(4));
    {
        auto state = lock_state(*t.app->state());
        EXPECT_EQ(*storage::pending_outbox_count(*state->store), 0);
    }
    // That round finished the work: the usual 30 s again.
    advance(5s);
    EXPECT_TRUE(at(4));
    advance(25s);
    EXPECT_TRUE(at(5));
}

TEST_F(SyncWorker, SpendingWaitsThreeSecondsAtMost) {
    ASSERT_TRUE(at(1));
    // Signed out: nothing at all.
    const size_t before = service.requests().size();
    sync_before_spending(*t.app);
    EXPECT_EQ(service.requests().size(), before);

    sign_in();
    ASSERT_TRUE(at(2));
    // A complete round 29 s ago: no round; 30 s: a round.
    t.clock.advance_secs(29);
    const size_t pulls = service.requests().size();
    sync_before_spending(*t.app);
    EXPECT_EQ(service.requests().size(), pulls);
    t.clock.advance_secs(1);
    sync_before_spending(*t.app);
    EXPECT_GT(service.requests().size(), pulls);
    EXPECT_EQ(last_spend_sync_secs().load(), 0);

    // A slow round: the spend goes on after 3 s; the round reports when it ends.
    t.clock.advance_secs(30);
    service.sync().hold("/sync/v2/pull");
    const size_t done_before = events.count("sync:done");
    ::testing::internal::CaptureStderr();
    std::atomic<bool> returned{false};
    std::thread spender([&] {
        sync_before_spending(*t.app);
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return service.sync().held_now() == 1; }));
    advance(2900ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned);
    advance(100ms);
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    spender.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("обмен перед тратой не успел — трата по местному журналу\n"), std::string::npos) << err;
    EXPECT_EQ(last_spend_sync_secs().load(), t.clock.now_utc().secs);
    service.sync().release_all();
    EXPECT_TRUE(eventually([&] { return events.count("sync:done") == done_before + 1; }));
    // Within 60 s of a late round no other is tried.
    t.clock.advance_secs(59);
    const size_t after = service.requests().size();
    sync_before_spending(*t.app);
    EXPECT_EQ(service.requests().size(), after);
}

// An exchange before spending whose task throws ends the wait at once: the spend goes on from
// the local ledger without waiting out the 3 s, and no other exchange is tried for 60 s.
TEST_F(SyncWorker, SpendingDoesNotWaitForAnExchangeThatThrew) {
    ASSERT_TRUE(at(1));
    sign_in();
    ASSERT_TRUE(at(2));
    t.clock.advance_secs(30);
    struct Throwing final : platform::EventListener {
        std::atomic<bool> armed{true};
        void deliver(const platform::Event& e) override {
            if (e.name == "sync:done" && armed.exchange(false)) throw std::runtime_error("listener broke");
        }
    } throwing;
    t.app->events().attach(&throwing);
    ::testing::internal::CaptureStderr();
    std::atomic<bool> returned{false};
    std::thread spender([&] {
        sync_before_spending(*t.app);
        returned = true;
    });
    // The worker's clock stands still: only the end of the failed task can end the wait.
    EXPECT_TRUE(eventually([&] { return returned.load(); }, 10'000));
    if (!returned) advance(3s);
    spender.join();
    t.app->events().detach(&throwing);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(throwing.armed);
    EXPECT_NE(err.find("обмен перед тратой не успел — трата по местному журналу\n"), std::string::npos) << err;
    EXPECT_EQ(last_spend_sync_secs().load(), t.clock.now_utc().secs);
}

TEST_F(SyncWorker, SignOutGivesTheLastRoundThreeSeconds) {
    ASSERT_TRUE(at(1));
    sign_in();
    ASSERT_TRUE(at(2));
    ASSERT_TRUE(call("tasks_create", {{"title", "не дошла"}}).ok);
    service.sync().hold("/sync/v2/push");
    std::optional<platform::Reply> answer;
    std::thread out([&] { answer = call("auth_logout"); });
    ASSERT_TRUE(eventually([&] { return service.sync().held_now() == 1; }));
    advance(3s);
    out.join();
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
    EXPECT_FALSE(is_signed_in(*t.app->auth()));
    {
        auto state = lock_state(*t.app->state());
        EXPECT_EQ(open_db_file(*state->store)->filename(), "guest.db");
    }
    // The cut-off round freed the gate: its transfer sees the cancel at its next progress call
    // (about once a second while it waits), later on a busy machine.
    EXPECT_TRUE(eventually([&] { return !sync_gate().held(); }, 10'000));
    service.sync().release_all();
}

}  // namespace
}  // namespace orvane::app
