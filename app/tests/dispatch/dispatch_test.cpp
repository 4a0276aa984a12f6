// The dispatcher's routes, its threads, and the containment of bodies that fail or throw.
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/dispatch_later.hpp"
#include "app/dispatch/growing_pool.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"

namespace orvane::app {
namespace {

using testing::PendingCall;
using testing::TestApp;

// A dispatcher of the test's own, so that test bodies can stand in for built commands.
struct OwnDispatcher {
    Dispatcher d;
    std::atomic<bool> english{false};
    void call(App& app, const std::string& name, const std::string& args, platform::ReplyFn reply) {
        EXPECT_TRUE(d.dispatch_command(app, name, Json::parse(args), false, Responder(std::move(reply), &english)))
            << name;
    }
    platform::Reply call(App& app, const std::string& name) {
        PendingCall w(name);
        call(app, name, "{}", w.reply_fn());
        return w.wait();
    }
};

TEST(Dispatch, RegistrationFollowsTheTable) {
    Dispatcher d;
    auto body = [](App&, const Args&) -> BodyResult { return Json(nullptr); };
    EXPECT_TRUE(d.register_body("tasks_list", body));
    EXPECT_FALSE(d.register_body("tasks_list", body));     // once only
    EXPECT_FALSE(d.register_body("tasks_get", body));      // not a command
    EXPECT_FALSE(d.register_body("detox_state", body));    // never in the dispatcher's set
    EXPECT_FALSE(d.register_body("keyboard_show", body));  // answered inline
    EXPECT_TRUE(d.has_body("keyboard_show"));
    EXPECT_FALSE(d.has_body("tasks_create"));
}

TEST(Dispatch, BodiesThatAnswerLaterAreForAsyncCommandsOnly) {
    Dispatcher d;
    auto later = [](App&, const Args&, Responder) {};
    EXPECT_FALSE(register_later_body(d, "tasks_list", later));     // runs on the calling thread
    EXPECT_FALSE(register_later_body(d, "keyboard_show", later));  // answered inline
    EXPECT_TRUE(register_later_body(d, "sync_now", later));
    EXPECT_TRUE(d.has_body("sync_now"));
    EXPECT_FALSE(d.register_body("sync_now", [](App&, const Args&) -> BodyResult { return Json(nullptr); }));
    EXPECT_FALSE(register_later_body(d, "sync_now", later));
    EXPECT_EQ(d.refused_registrations(), (std::vector<std::string>{"tasks_list", "keyboard_show", "sync_now", "sync_now"}));
}

TEST(Dispatch, EveryModuleRegistersOnceUnderATableName) {
    Dispatcher d;
    EXPECT_NO_THROW(register_all_commands(d));
    EXPECT_TRUE(d.refused_registrations().empty());
    // Wiring a module twice is refused loudly.
    EXPECT_THROW(register_all_commands(d), std::logic_error);
    EXPECT_FALSE(d.refused_registrations().empty());
    Dispatcher e;
    e.register_body("no_such_command", [](App&, const Args&) -> BodyResult { return Json(nullptr); });
    EXPECT_EQ(e.refused_registrations(), std::vector<std::string>{"no_such_command"});
}

TEST(Dispatch, UnbuiltBodiesAndInlineCommands) {
    TestApp t;
    // A listed command whose body is not built yet answers as an unknown name does.
    for (const CommandSpec& c : all_commands()) {
        if (c.route == Route::inline_answer || c.route == Route::unlisted || t.app->dispatcher().has_body(c.name)) continue;
        const std::string window(kWindowNames[c.windows & kMain ? 0 : c.windows & kMini ? 1 : 2]);
        const std::string name(c.name);
        EXPECT_EQ(t.call(window, name, "{}").body, "Command " + name + " not found");
        break;
    }
    for (std::string_view args : {"{}", R"({"x":[1,2]})", "[]", "5"}) {
        const auto r = t.call("main", "keyboard_show", std::string(args));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.body, "null");
    }
    const auto bad = t.call("main", "window_bars", "{not json");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.body, "invalid args for command `window_bars`: the argument object is not JSON");
}

TEST(Dispatch, SyncBodiesRunOnTheCallingThreadAndAnswerTheirOwnText) {
    TestApp t(true);
    OwnDispatcher own;
    std::thread::id ran_on;
    own.d.register_body("auth_oauth_cancel", [&](App&, const Args&) -> BodyResult {
        ran_on = std::this_thread::get_id();
        return std::unexpected(std::string("задача не найдена"));
    });
    const auto r = own.call(*t.app, "auth_oauth_cancel");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "задача не найдена");
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Dispatch, AsyncBodiesRunOnThePoolAndMayOverlap) {
    TestApp t(true);
    OwnDispatcher own;
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    std::atomic<bool> overlapped{false};
    own.d.register_body("remote_focus_ready", [&](App&, const Args&) -> BodyResult {
        std::unique_lock lock(mu);
        ++inside;
        cv.notify_all();
        // Each waits for the other: only two calls running side by side get past this.
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return inside >= 2; })) overlapped = true;
        return Json(std::this_thread::get_id() == std::thread::id() ? 0 : 1);
    });
    PendingCall a, b;
    own.call(*t.app, "remote_focus_ready", "{}", a.reply_fn());
    own.call(*t.app, "remote_focus_ready", "{}", b.reply_fn());
    EXPECT_EQ(a.wait().body, "1");
    EXPECT_EQ(b.wait().body, "1");
    EXPECT_TRUE(overlapped);
}

// Service calls stuck on a dead network: more of them than any fixed pool would hold run side by
// side, and neither a local command nor another service call waits behind them.
TEST(Dispatch, NoAsyncCallWaitsBehindServiceCallsThatHang) {
    TestApp t(true);
    OwnDispatcher own;
    std::mutex mu;
    std::condition_variable cv;
    int hanging = 0;
    bool released = false;
    own.d.register_body("sync_now", [&](App&, const Args&) -> BodyResult {
        std::unique_lock lock(mu);
        ++hanging;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        return Json("late");
    });
    for (std::string_view name : {"apps_seen", "auth_status", "overlay_spend_token", "update_check"})
        own.d.register_body(name, [name](App&, const Args&) -> BodyResult { return Json(std::string(name)); });
    auto release = [&] {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
    };
    constexpr int kHanging = 12;
    std::vector<PendingCall> stuck;
    // Whatever fails, the hanging calls end (while their waiters live), so the dispatcher drains.
    struct Release {
        std::function<void()> f;
        ~Release() { f(); }
    } guard{release};
    for (int i = 0; i < kHanging; ++i) {
        stuck.emplace_back("sync_now");
        own.call(*t.app, "sync_now", "{}", stuck.back().reply_fn());
    }
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return hanging == kHanging; })) << hanging;
    }
    for (std::string_view name : {"apps_seen", "auth_status", "overlay_spend_token", "update_check"}) {
        const auto r = own.call(*t.app, std::string(name));
        EXPECT_TRUE(r.ok) << name;
        EXPECT_EQ(r.body, "\"" + std::string(name) + "\"");
    }
    release();
    for (auto& w : stuck) EXPECT_EQ(w.wait().body, "\"late\"");
}

TEST(DispatchGrowingPool, ThreadsComeWithTheWorkAndGoWhenIdle) {
    GrowingPool pool(8, std::chrono::milliseconds(50));
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    bool go = false;
    for (int i = 0; i < 3; ++i)
        pool.post([&] {
            std::unique_lock lock(mu);
            ++inside;
            cv.notify_all();
            cv.wait(lock, [&] { return go; });
        });
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 3; }));
    }
    EXPECT_EQ(pool.threads(), 3u);
    {
        std::lock_guard lock(mu);
        go = true;
    }
    cv.notify_all();
    // Idle past the limit, every thread goes; nothing stays waiting for work.
    for (int i = 0; i < 1000 && pool.threads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.threads(), 0u);
    // Work after that gets a thread again; with the bound at one, in the order posted.
    GrowingPool lane(1, std::chrono::milliseconds(1));
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) {
        lane.post([&order, i] { order.push_back(i); });
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // its thread idles out between
    }
    std::promise<void> done;
    pool.post([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    lane.join();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(Dispatch, AsyncDecodingFailsInsideTheTask) {
    TestApp t(true);
    OwnDispatcher own;
    own.d.register_body("bet_place", [](App&, const Args&) -> BodyResult {
        return std::unexpected(std::string("Новые ставки больше не принимаются."));
    });
    PendingCall w;
    own.call(*t.app, "bet_place", "{}", w.reply_fn());
    EXPECT_EQ(w.wait().body,
              "invalid args `stake` for command `bet_place`: command bet_place missing required key stake");
    PendingCall ok;
    own.call(*t.app, "bet_place", R"({"stake":5})", ok.reply_fn());
    EXPECT_EQ(ok.wait().body, "Новые ставки больше не принимаются.");
}

TEST(Dispatch, ThrowingBodiesAreAnsweredNeverLeftPending) {
    TestApp t(true);
    OwnDispatcher own;
    own.d.register_body("auth_oauth_cancel", [](App& app, const Args&) -> BodyResult {
        StateGuard s = lock_state(*app.state());
        throw std::runtime_error("boom");
    });
    own.d.register_body("remote_focus_ready", [](App&, const Args&) -> BodyResult { throw 42; });
    ::testing::internal::CaptureStderr();
    const auto sync = own.call(*t.app, "auth_oauth_cancel");
    PendingCall w;
    own.call(*t.app, "remote_focus_ready", "{}", w.reply_fn());
    const auto async = w.wait();
    // The next taker of the state recovers it; the line is written once per process.
    { StateGuard s = lock_state(*t.app->state()); }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sync.body, "внутренняя ошибка");
    EXPECT_EQ(async.body, "внутренняя ошибка");
    EXPECT_NE(err.find("команда auth_oauth_cancel прервана исключением: boom"), std::string::npos) << err;
    EXPECT_NE(err.find("состояние восстановлено после паники в другом потоке\n"), std::string::npos) << err;
    // A second poisoning later is recovered silently.
    own.english = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(own.call(*t.app, "auth_oauth_cancel").body, "internal error");
    { StateGuard s = lock_state(*t.app->state()); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("состояние"), std::string::npos);
}

TEST(Dispatch, UnmanagedStateIsRefusedNamingItsKey) {
    TestApp t;  // no set-up: AppState never registered
    EXPECT_EQ(t.call("main", "settings_get_all").body,
              "invalid args `state` for command `settings_get_all`: state not managed for field `state` on command "
              "`settings_get_all`");
}

TEST(Dispatch, ResponderAnswersOnceAndWhenDropped) {
    std::vector<platform::Reply> got;
    {
        Responder r([&](platform::Reply x) { got.push_back(x); }, nullptr);
        r.resolve(Json(1));
        r.reject("again");
    }
    { Responder dropped([&](platform::Reply x) { got.push_back(x); }, nullptr); }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, "1");
    EXPECT_EQ(got[1].body, "внутренняя ошибка");
}

TEST(DispatchCommands, SettingsGetAllAnswersEveryRowInByteOrder) {
    TestApp t(true);
    {
        StateGuard s = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*s->store, "Zeta", "1"));
        ASSERT_TRUE(storage::set_setting(*s->store, "a_key", "é"));
    }
    for (std::string_view window : {"main", "mini", "overlay"}) {
        const auto r = t.call(std::string(window), "settings_get_all");
        ASSERT_TRUE(r.ok) << r.body;
        const Json j = Json::parse(r.body);
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << r.body;
        EXPECT_EQ(keys.front(), "Zeta");
        EXPECT_EQ(j["a_key"], "é");
        EXPECT_EQ(j["language"], "ru");
    }
}

TEST(DispatchCommands, WindowBarsDecodesNight) {
    TestApp t(true);
    EXPECT_EQ(t.call("mini", "window_bars", R"({"night":false})").body, "null");
    EXPECT_EQ(t.call("main", "window_bars", "{}").body,
              "invalid args `night` for command `window_bars`: command window_bars missing required key night");
}

}  // namespace
}  // namespace orvane::app
