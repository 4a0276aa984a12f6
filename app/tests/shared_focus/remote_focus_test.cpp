// The phone's focus script (byte for byte, both languages), the readiness reply and command,
// and the start of a planned focus on the phone against the fake service.
#include <gtest/gtest.h>

#include <mutex>

#include "app/account/auth.hpp"
#include "app/shared_focus/remote_focus.hpp"
#include "app/shared_focus/remote_focus_ready.hpp"
#include "app/shared_focus/remote_focus_script.hpp"
#include "app/shared_focus/remote_focus_tasks.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/notifications_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

constexpr int64_t kT0 = 1767225600;  // 2026-01-01T00:00:00Z
const core::UtcTime t0 = core::UtcTime::from_unix(kT0);

core::Machine fresh(bool autostart_focus = false, bool autostart_break = false) {
    core::Machine m = core::new_machine(core::Durations{}, autostart_focus, autostart_break);
    m.gap = core::GapPolicy::continue_;
    return m;
}

std::string script_text(const core::Machine& m, bool english) {
    auto s = build_phone_focus_script(m, english);
    return s ? dump_json(write_focus_script(*s)) : "none";
}

const std::string kWordsRu =
    R"({"breakChannel":"Начало перерыва и отдыха","channel":"Таймер","channelAbout":"Идущий отрезок — в шторке и на экране блокировки","finish":"Завершить отрезок","park":null,"parkHint":null,"pause":"Пауза","pausedChip":"На паузе","pausedTitle":"Пауза · осталось {left}","resume":"Продолжить"})";
const std::string kWordsEn =
    R"({"breakChannel":"Start of a break or rest","channel":"Timer","channelAbout":"The running segment — in the notification shade and on the lock screen","finish":"Finish interval","park":null,"parkHint":null,"pause":"Pause","pausedChip":"Paused","pausedTitle":"Paused · {left} left","resume":"Resume"})";

TEST(SharedFocusPhoneScript, ByteForByteInBothLanguages) {
    core::Machine running = fresh();
    (void)core::machine_start(running, t0, std::nullopt);
    core::Machine paused = running;
    (void)core::machine_pause(paused, core::add_secs(t0, 600));
    core::Machine unplanned = fresh();
    (void)core::machine_start_unplanned(unplanned, core::SegmentKind::focus, t0, std::nullopt);
    (void)core::advance_machine(unplanned, core::add_secs(t0, 90));
    // An open-ended custom segment the user named, paused after 30 s.
    core::Machine custom = fresh();
    custom.session_active = true;
    custom.current = core::OpenSegment{};
    custom.current->kind = core::SegmentKind::custom;
    custom.current->custom_name = "Прогулка";
    custom.current->started_at = t0;
    custom.current->elapsed = core::Duration::from_secs(30);
    custom.current->last_tick = core::add_secs(t0, 30);
    custom.current->paused = true;

    const std::string focus_phase_ru =
        R"({"durationMs":1500000,"kind":"focus","private":false,"ringBody":"Дальше короткий перерыв — начните его в «Лурвене»","ringTitle":"Фокус закончен","text":"","title":"Фокус"})";
    struct Case {
        const char* name;
        const core::Machine* machine;
        bool english;
        std::string expected;
    };
    const Case cases[] = {
        {"running planned focus, the break waits", &running, false,
         R"({"anchorMs":0,"elapsedMs":0,"endSound":true,"endsAt":1767227100000,"leftMs":null,"openBreakScreen":false,"openEnded":false,"paused":false,"phases":[)" +
             focus_phase_ru + R"(],"words":)" + kWordsRu + "}"},
        {"paused planned focus", &paused, false,
         R"({"anchorMs":0,"elapsedMs":0,"endSound":true,"endsAt":null,"leftMs":900000,"openBreakScreen":false,"openEnded":false,"paused":false,"phases":[)" +
             focus_phase_ru + R"(],"words":)" + kWordsRu + "}"},
        {"open-ended running focus", &unplanned, false,
         R"({"anchorMs":1767225600000,"elapsedMs":0,"endSound":false,"endsAt":null,"leftMs":null,"openBreakScreen":false,"openEnded":true,"paused":false,"phases":[{"durationMs":0,"kind":"focus","private":false,"ringBody":"","ringTitle":"","text":"","title":"Внеплановый фокус"}],"words":)" +
             kWordsRu + "}"},
        {"open-ended paused custom, its own name untranslated", &custom, true,
         R"({"anchorMs":1767225630000,"elapsedMs":30000,"endSound":false,"endsAt":null,"leftMs":null,"openBreakScreen":false,"openEnded":true,"paused":true,"phases":[{"durationMs":0,"kind":"custom","private":false,"ringBody":"","ringTitle":"","text":"","title":"Прогулка"}],"words":)" +
             kWordsEn + "}"},
        {"running planned focus in English", &running, true,
         R"({"anchorMs":0,"elapsedMs":0,"endSound":true,"endsAt":1767227100000,"leftMs":null,"openBreakScreen":false,"openEnded":false,"paused":false,"phases":[{"durationMs":1500000,"kind":"focus","private":false,"ringBody":"Up next: short break — start it in Lurven","ringTitle":"Focus block finished","text":"","title":"Focus"}],"words":)" +
             kWordsEn + "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(script_text(*c.machine, c.english), c.expected) << c.name;
    EXPECT_EQ(script_text(fresh(), false), "none");
}

TEST(SharedFocusPhoneScript, TheWalkFollowsAutostartAndStopsAtEightPhases) {
    core::Machine m = fresh(true, true);
    (void)core::machine_start(m, t0, std::nullopt);
    auto s = build_phone_focus_script(m, false);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->phases.size(), kMaxScriptPhases);
    EXPECT_TRUE(s->open_break_screen);
    EXPECT_EQ(s->phases[0].kind, "focus");
    EXPECT_EQ(s->phases[1].kind, "break_short");
    EXPECT_EQ(s->phases[1].title, "Перерыв · до {until}");
    EXPECT_EQ(s->phases[1].text, "Дальше — фокус");
    EXPECT_EQ(s->phases[1].duration_ms, 300000);
    EXPECT_EQ(s->phases[7].kind, "break_long");
    EXPECT_EQ(s->phases[7].title, "Длинный перерыв · до {until}");

    // A short break whose following focus waits for a press, in English.
    core::Machine b = fresh(false, false);
    (void)core::machine_switch(b, core::SegmentKind::break_short, t0);
    auto e = build_phone_focus_script(b, true);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->phases.size(), 1u);
    EXPECT_EQ(e->phases[0].title, "Break · until {until}");
    EXPECT_EQ(e->phases[0].text, "Next — focus, press to start");
    // The walk never changes the machine it was given.
    core::Machine before = m;
    (void)build_phone_focus_script(m, false);
    EXPECT_EQ(m, before);
}

TEST(SharedFocusPhoneReadiness, ReplyIsReadStrictly) {
    struct Case {
        const char* text;
        std::optional<std::pair<bool, uint64_t>> read;
    };
    const Case cases[] = {
        {R"({"configured":true,"devices":0})", std::pair{true, uint64_t{0}}},
        {R"({"devices":2,"configured":false,"other":"x"})", std::pair{false, uint64_t{2}}},
        {R"([true,3])", std::pair{true, uint64_t{3}}},
        {R"({"configured":true})", std::nullopt},
        {R"({"devices":1})", std::nullopt},
        {R"({"configured":true,"devices":1,"devices":2})", std::nullopt},
        {R"({"configured":"yes","devices":1})", std::nullopt},
        {R"({"configured":true,"devices":-1})", std::nullopt},
        {R"({"configured":true,"devices":1.5})", std::nullopt},
        {R"([true])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_readiness(c.text);
        if (c.read) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(r->configured, c.read->first) << c.text;
            EXPECT_EQ(r->devices, c.read->second) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().code, "bad_response") << c.text;
        }
    }
    EXPECT_EQ(dump_json(write_readiness({false, 2})), R"({"configured":false,"devices":2})");
}

// A signed-in application against the fake service.
struct SharedFocusPhoneFocus : ::testing::Test {
    FakeService service;
    testing::TestApp t{false};

    SharedFocusPhoneFocus() {
        t.clock.set(t0);
        t.start(true);
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
    }

    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    void sign_in() {
        service.add_account("p@x.example", "pw");
        auto r = call("auth_login", {{"email", "p@x.example"}, {"password", "pw"}});
        ASSERT_TRUE(r.ok) << r.body;
    }
    void set(const std::string& key, const std::string& value) {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, key, value));
    }
    void settle() { t.app->background_tasks().wait_idle(); }
    size_t to(const std::string& target) { return service.requests_to(target).size(); }
    std::vector<Notice> notices() {
        auto state = lock_state(*t.app->state());
        std::vector<Notice> out;
        for (const auto& n : state->pending_notices)
            if (n.kind == "remote_focus") out.push_back(n);
        return out;
    }
    void open_bell_entry() {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::insert_notification(*state->store, {"remote_focus", "старое", "старое", std::nullopt}, t0));
    }
    size_t bell_entries() {
        auto state = lock_state(*t.app->state());
        auto list = storage::list_notifications(*state->store);
        size_t n = 0;
        for (const auto& row : *list) n += row.kind == "remote_focus";
        return n;
    }
    std::string device_id() {
        auto state = lock_state(*t.app->state());
        return *storage::ensure_device_id(*state->store);
    }
};

TEST_F(SharedFocusPhoneFocus, ReadinessCommandAnswersAndFails) {
    auto out = call("remote_focus_ready");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.body, "вход не выполнен");
    EXPECT_EQ(to("/focus/ready"), 0u);

    sign_in();
    service.remote_focus().set_ready(true, 0);
    out = call("remote_focus_ready");
    ASSERT_TRUE(out.ok) << out.body;
    EXPECT_EQ(out.body, R"({"configured":true,"devices":0})");
    service.remote_focus().set_ready(false, 2);
    EXPECT_EQ(call("remote_focus_ready").body, R"({"configured":false,"devices":2})");
    service.remote_focus().set_ready_body(R"({"configured":true})");
    out = call("remote_focus_ready");
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.body.starts_with("сервер ответил непонятным")) << out.body;
}

TEST_F(SharedFocusPhoneFocus, PlannedFocusStartReachesThePhone) {
    sign_in();
    t.clock.set(core::UtcTime::from_unix(kT0 + 10, 250'000'000));
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    const auto log = service.requests();
    std::vector<std::string> order;
    for (const auto& r : log)
        if (r.target.starts_with("/focus/")) order.push_back(r.method + " " + r.target);
    EXPECT_EQ(order, (std::vector<std::string>{"GET /focus/ready", "POST /focus/start"}));
    const auto starts = service.remote_focus().starts();
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_TRUE(starts[0].is_object());
    ASSERT_EQ(starts[0].size(), 1u);
    const auto& p = starts[0]["payload"];
    EXPECT_EQ(p["id"], device_id() + ":1767225610250");
    EXPECT_EQ(p["started_at"], 1767225610250);
    EXPECT_EQ(p["ends_at"], 1767225610250 + 1500000);
    EXPECT_TRUE(p["received_at"].is_null());
    EXPECT_TRUE(p["account"].is_null());
    EXPECT_EQ(p["machine"]["companion"], true);
    EXPECT_EQ(p["script"]["phases"].size(), 1u);
    EXPECT_EQ(p["script"]["openBreakScreen"], false);
    EXPECT_TRUE(notices().empty());

    // Pausing, resuming and a break start nothing on the phone.
    ASSERT_TRUE(call("timer_pause").ok);
    ASSERT_TRUE(call("timer_resume").ok);
    ASSERT_TRUE(call("timer_next").ok);
    settle();
    EXPECT_EQ(service.remote_focus().starts().size(), 1u);
    EXPECT_EQ(to("/focus/ready"), 1u);
}

TEST_F(SharedFocusPhoneFocus, WhatStartsNothing) {
    // Signed out: no request at all.
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    EXPECT_EQ(to("/focus/ready"), 0u);
    ASSERT_TRUE(call("timer_stop").ok);

    sign_in();
    set("start_mobile_focus", "off");
    ASSERT_TRUE(call("timer_start").ok);
    ASSERT_TRUE(call("timer_stop").ok);
    ASSERT_TRUE(call("timer_unplanned", {{"kind", "focus"}}).ok);
    ASSERT_TRUE(call("timer_finish").ok);
    settle();
    EXPECT_EQ(to("/focus/ready"), 0u);
    // Only exactly "off" turns it off; an open-ended focus still stays here.
    set("start_mobile_focus", "Off");
    ASSERT_TRUE(call("timer_unplanned", {{"kind", "focus"}}).ok);
    settle();
    EXPECT_EQ(to("/focus/ready"), 0u);
    ASSERT_TRUE(call("timer_finish").ok);
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    EXPECT_EQ(to("/focus/ready"), 1u);
}

TEST_F(SharedFocusPhoneFocus, OutcomesClearOrRaiseTheNotice) {
    sign_in();
    // Not ready: no POST, the open bell entry cleared, no notice.
    open_bell_entry();
    service.remote_focus().set_ready(true, 0);
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    EXPECT_EQ(to("/focus/start"), 0u);
    EXPECT_EQ(bell_entries(), 0u);
    EXPECT_TRUE(notices().empty());
    ASSERT_TRUE(call("timer_stop").ok);

    // Reached no phone: the notice with the phone's body.
    service.remote_focus().set_ready(true, 1);
    service.remote_focus().set_sent(Json(0));
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    auto n = notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Фокус не дошёл до телефона");
    EXPECT_EQ(n[0].body, "Откройте «Лурвен» на телефоне и войдите в этот аккаунт");
    EXPECT_EQ(n[0].tone, "warn");
    EXPECT_TRUE(n[0].urgent);
    ASSERT_TRUE(call("timer_stop").ok);

    // The service down, in English: the short text of a lost connection.
    ASSERT_TRUE(call("settings_set", {{"key", "language"}, {"value", "en"}}).ok);
    {
        auto state = lock_state(*t.app->state());
        state->pending_notices.clear();
    }
    service.fault("/focus/ready", FakeService::api_error(500, "internal", "down"));
    service.remote_focus().set_sent(Json(1));
    ASSERT_TRUE(call("timer_start").ok);
    settle();
    n = notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].title, "Focus didn't reach the phone");
    EXPECT_EQ(to("/focus/start"), 1u);  // only the earlier one
}

}  // namespace
}  // namespace orvane::app
