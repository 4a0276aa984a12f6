// Shared focus in one process: the protocol's readings (integers, actions, focus ids, payload
// levels), the local payload and its publication, focus requests and their page view, the
// conflict's bookkeeping, and whole pulls against the fake service with scripted documents.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/account/auth.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shared_focus/shared_focus_client.hpp"
#include "app/shared_focus/shared_focus_conflict.hpp"
#include "app/shared_focus/shared_focus_protocol.hpp"
#include "app/shared_focus/shared_focus_pull.hpp"
#include "app/shared_focus/shared_focus_requests.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/recorded_events.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/timer.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using NJson = nlohmann::json;

constexpr core::UtcTime kStart = core::UtcTime::from_unix(1767225600);

// ---- readings ----

TEST(SharedFocusProtocol, IntegerReading) {
    struct Case {
        const char* json;
        std::optional<int64_t> want;
    };
    for (const Case& c : {Case{"18446744073709551615", std::nullopt}, Case{"9223372036854775807", INT64_MAX},
                          Case{"-5", -5}, Case{"1.5", std::nullopt}, Case{"\"7\"", std::nullopt},
                          Case{"null", std::nullopt}, Case{"0", 0}}) {
        const Json v = Json::parse(c.json);
        EXPECT_EQ(read_focus_integer(&v), c.want) << c.json;
    }
    EXPECT_EQ(read_focus_integer(nullptr), std::nullopt);
    // The revision of a document falls back to 0.
    EXPECT_EQ(read_focus_state(Json::parse(R"({"revision":18446744073709551615})")).revision, 0);
    EXPECT_EQ(read_focus_state(Json::parse(R"({"revision":-5})")).revision, -5);
}

TEST(SharedFocusProtocol, ActionTexts) {
    struct Case {
        std::string_view text;
        FocusActionKind kind;
        std::optional<int64_t> task;
    };
    const Case cases[] = {
        {"task:12", FocusActionKind::task, 12},
        {"task:-3", FocusActionKind::task, -3},
        {"task:+4", FocusActionKind::task, 4},
        {"task:", FocusActionKind::task, std::nullopt},
        {"task:1a", FocusActionKind::task, std::nullopt},
        {"task:none", FocusActionKind::task, std::nullopt},
        {"task:9223372036854775808", FocusActionKind::task, std::nullopt},
        {"task:-9223372036854775808", FocusActionKind::task, INT64_MIN},
        {"task:9223372036854775807", FocusActionKind::task, INT64_MAX},
        {"task", FocusActionKind::ignored, std::nullopt},
        {"Pause", FocusActionKind::ignored, std::nullopt},
        {"pause", FocusActionKind::pause, std::nullopt},
        {"resume", FocusActionKind::resume, std::nullopt},
        {"stop", FocusActionKind::stop, std::nullopt},
        {"skip", FocusActionKind::skip, std::nullopt},
        {"finish", FocusActionKind::finish, std::nullopt},
        {"profile:", FocusActionKind::profile, std::nullopt},
        {"profile", FocusActionKind::ignored, std::nullopt},
        {"stop ", FocusActionKind::ignored, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognise_focus_action(c.text), c.kind) << c.text;
        if (c.kind == FocusActionKind::task) {
            EXPECT_EQ(task_action_id(c.text), c.task) << c.text;
        }
    }
}

core::Machine focus_machine(core::UtcTime start, std::optional<uint64_t> planned_secs) {
    core::Machine m = core::new_machine(core::Durations{}, false, false);
    if (planned_secs) core::machine_start(m, start, std::nullopt);
    else core::machine_start_unplanned(m, core::SegmentKind::focus, start, std::nullopt);
    return m;
}

TEST(SharedFocusProtocol, FocusIdsAndLevels) {
    core::Machine idle = core::new_machine(core::Durations{}, false, false);
    EXPECT_EQ(focus_id_of("d1", idle), "d1:0");
    // A start before 1970 keeps its sign; the sub-millisecond part is dropped.
    EXPECT_EQ(focus_id_of("d1", focus_machine(core::UtcTime{-2, 500'600'000}, 1500)), "d1:-1500");
    EXPECT_EQ(focus_id_of("d1", focus_machine(core::UtcTime{1, 2'999'999}, 1500)), "d1:1002");

    EXPECT_EQ(payload_protocol_level(*core::machine_remote_copy(focus_machine(kStart, 1500))), 1);
    core::Machine open = focus_machine(kStart, std::nullopt);
    EXPECT_EQ(payload_protocol_level(*core::machine_remote_copy(open)), 2);
    core::TimerProfile profile;
    profile.id = "p1";
    profile.name = "P";
    open.timer_profile = profile;
    EXPECT_EQ(payload_protocol_level(*core::machine_remote_copy(open)), 4);
    core::Machine waiting = focus_machine(kStart, 1500);
    core::machine_skip(waiting, core::add_secs(kStart, 10));
    waiting.awaiting = core::SegmentKind::break_short;
    waiting.current.reset();
    waiting.session_active = true;
    ASSERT_TRUE(core::machine_remote_copy(waiting));
    EXPECT_EQ(payload_protocol_level(*core::machine_remote_copy(waiting)), 3);
    EXPECT_FALSE(core::machine_remote_copy(idle));
}

TEST(SharedFocusProtocol, ThePayloadOfTheOwner) {
    core::Machine m = focus_machine(kStart, 1500);
    AppState state;
    state.machine = m;
    auto p = build_focus_payload(core::machine_remote_copy(m), "dev", state);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["protocol"], 1);
    EXPECT_EQ((*p)["capabilities"], 4);
    EXPECT_EQ((*p)["id"], "dev:1767225600000");
    EXPECT_EQ((*p)["started_at"], 1767225600000);
    EXPECT_EQ((*p)["ends_at"], 1767225600000 + 1500 * 1000);
    EXPECT_EQ((*p)["machine"]["companion"], true);
    EXPECT_EQ((*p)["owner_machine"]["companion"], false);
    EXPECT_TRUE((*p)["script"].is_object());  // the phone's script, tested with its builder
    // Paused: no end, the start stays.
    core::machine_pause(state.machine, core::add_secs(kStart, 60));
    p = build_focus_payload(core::machine_remote_copy(state.machine), "dev", state);
    EXPECT_TRUE((*p)["ends_at"].is_null());
    EXPECT_EQ((*p)["started_at"], 1767225600000);
    EXPECT_FALSE(build_focus_payload(std::nullopt, "dev", state));

    const Json pub = build_focus_publication("dev", 7, std::nullopt, false, {3, -4}, {{3, "applied"}, {-4, "superseded"}});
    EXPECT_EQ(dump_json(pub),
              R"({"protocol":4,"device_id":"dev","revision":7,"payload":null,"take_over":false,"ack":[3,-4],)"
              R"("results":[{"id":3,"status":"applied"},{"id":-4,"status":"superseded"}]})");
    EXPECT_EQ(dump_json(build_focus_release("dev", Json::parse(R"({"revision":"x"})"))),
              R"({"device_id":"dev","revision":"x","payload":null})");
    EXPECT_EQ(dump_json(build_focus_release("dev", Json::object())), R"({"device_id":"dev","revision":null,"payload":null})");
}

// ---- the local payload and its publication ----

TEST(SharedFocusLocalPayload, TenValuesAndTheClockAlone) {
    core::Machine m = focus_machine(core::UtcTime{kStart.secs, 250'000'000}, 1500);
    const std::string text = local_shared_payload(m);
    const NJson values = NJson::parse(text);
    ASSERT_TRUE(values.is_array());
    ASSERT_EQ(values.size(), 10u) << text;
    EXPECT_EQ(values[0], "focus");
    EXPECT_TRUE(values[1].is_null());
    EXPECT_EQ(values[2], false);
    EXPECT_TRUE(values[3].is_null());
    EXPECT_EQ(values[4], "scheduled");
    EXPECT_EQ(values[5], "2026-01-01T00:00:00.250Z");
    EXPECT_EQ(values[6], "2026-01-01T00:25:00.250Z");
    EXPECT_TRUE(values[7].is_object());
    EXPECT_TRUE(values[8].is_null());
    EXPECT_TRUE(values[9].is_null());
    // Seconds ticking never change it; a pause does.
    core::advance_machine(m, core::add_secs(kStart, 30));
    EXPECT_EQ(local_shared_payload(m), text);
    core::machine_pause(m, core::add_secs(kStart, 31));
    EXPECT_NE(local_shared_payload(m), text);
    const std::string paused = local_shared_payload(m);
    core::advance_machine(m, core::add_secs(kStart, 90));
    EXPECT_EQ(local_shared_payload(m), paused);
    EXPECT_EQ(NJson::parse(local_shared_payload(focus_machine(kStart, std::nullopt)))[4], "open_ended");
}

struct SharedFocusPublish : ::testing::Test {
    testing::TestApp t{true};
    SharedFocusPublish() { reset_shared_focus(); }
    ~SharedFocusPublish() override { reset_shared_focus(); }
    void set_mobile(std::optional<std::string> v) {
        auto s = lock_state(*t.app->state());
        if (v) ASSERT_TRUE(storage::set_setting(*s->store, "start_mobile_focus", *v));
        else ASSERT_TRUE(s->store->execute("DELETE FROM settings WHERE key='start_mobile_focus'"));
    }
    // Publishes the state's timer; answers whether the loop was woken (the permit is taken).
    bool publish_wakes() {
        std::atomic<bool> stop{true};
        focus_wake().wait(0ms, stop);  // drop an older permit
        push_pending.store(false);
        {
            auto s = lock_state(*t.app->state());
            publish_focus_snapshot(*s);
        }
        const bool woke = focus_wake().permit_waiting();
        EXPECT_EQ(woke, push_pending.load());
        return woke;
    }
    void set_machine(core::Machine m) { lock_state(*t.app->state())->machine = std::move(m); }
};

TEST_F(SharedFocusPublish, TheMobileSwitchOnOwnerAndFollower) {
    struct Case {
        std::optional<std::string> setting;
        bool owner;
        bool publishes;
    };
    const Case cases[] = {
        {"off", false, false}, {"off", true, true},  {"Off", false, true}, {"off ", false, true},
        {"on", false, true},   {std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        reset_shared_focus();
        lock_shared_focus()->owner = c.owner;
        set_mobile(c.setting);
        set_machine(focus_machine(kStart, 1500));
        EXPECT_EQ(publish_wakes(), c.publishes) << c.setting.value_or("<none>") << " owner " << c.owner;
    }
}

TEST_F(SharedFocusPublish, IdleRemoteAndUnchangedTimers) {
    // Idle: only an owner publishes, and its payload has no kind.
    set_machine(core::new_machine(core::Durations{}, false, false));
    EXPECT_FALSE(publish_wakes());
    lock_shared_focus()->owner = true;
    EXPECT_TRUE(publish_wakes());
    EXPECT_TRUE(NJson::parse(lock_shared_focus()->published_payload)[0].is_null());
    lock_shared_focus()->owner = false;

    // The same timer wakes once; a received timer is never published.
    set_machine(focus_machine(kStart, 1500));
    EXPECT_TRUE(publish_wakes());
    EXPECT_FALSE(publish_wakes());
    applying_remote.store(true);
    set_machine(focus_machine(core::add_secs(kStart, 5), 1500));
    EXPECT_FALSE(publish_wakes());
    applying_remote.store(false);
    core::Machine mirrored = focus_machine(core::add_secs(kStart, 9), 1500);
    mirrored.companion = true;
    set_machine(mirrored);
    EXPECT_FALSE(publish_wakes());

    // A reset empties the stored text: the unchanged timer counts as new again.
    set_machine(focus_machine(kStart, 1500));
    (void)publish_wakes();
    EXPECT_FALSE(publish_wakes());
    reset_shared_focus();
    EXPECT_TRUE(publish_wakes());
}

TEST(SharedFocusWake, OnePermitForManyWakes) {
    std::atomic<bool> stop{false};
    focus_wake().fire();
    focus_wake().fire();
    const auto t0 = std::chrono::steady_clock::now();
    focus_wake().wait(5s, stop);  // the stored permit: at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    focus_wake().wait(20ms, stop);  // no permit left: the time-out
    EXPECT_FALSE(focus_wake().permit_waiting());
}

TEST(SharedFocusPullChannel, TheLatestValueOnly) {
    PullContextChannel ch;
    uint64_t seen = 0;
    ch.publish(PullContext{"a", "t", "d", std::make_shared<const Json>(1), 1});
    ch.publish(PullContext{"b", "t", "d", std::make_shared<const Json>(2), 1});
    auto got = ch.next(seen);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->base_url, "b");
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        ch.close();
    });
    EXPECT_FALSE(ch.next(seen));  // nothing newer: waits until closed
    closer.join();
}

// ---- focus requests ----

TEST(SharedFocusRequests, StatusesAndThePageView) {
    testing::TestApp t{true};
    struct Seen : platform::EventListener {
        std::mutex mu;
        std::vector<std::string> payloads;
        void deliver(const platform::Event& e) override {
            std::lock_guard lock(mu);
            if (e.name == "shared:action") payloads.push_back(e.payload);
        }
    } seen;
    t.app->events().attach(&seen);
    EXPECT_EQ(t.call("main", "shared_action_status").body, "null");
    {
        auto s = lock_state(*t.app->state());
        storage::Store& db = *s->store;
        auto id = new_request_id();
        ASSERT_TRUE(id);
        EXPECT_EQ(id->size(), 32u);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(*new_request_id(), *id);
        // Two within one second order by their fraction digits.
        const std::string t1 = core::format_log_time(core::UtcTime{kStart.secs, 0});
        const std::string t2 = core::format_log_time(core::UtcTime{kStart.secs, 5'000'000});
        EXPECT_EQ(t2, "2026-01-01T00:00:00.005+00:00");
        ASSERT_EQ(insert_focus_request(db, "r1", "pause", "d:1", t1), 1);
        ASSERT_EQ(insert_focus_request(db, "r2", "profile:{\"id\":\"x\"}", "d:1", t2), 1);
        EXPECT_FALSE(insert_focus_request(db, "r1", "pause", "d:1", t1));  // the key holds
        // A final status sticks; open ones move; unknown ids are no error.
        ASSERT_TRUE(set_focus_request_status(db, "r1", "superseded"));
        ASSERT_TRUE(set_focus_request_status(db, "r1", "applied"));
        ASSERT_TRUE(set_focus_request_status(db, "r2", "uncertain"));
        ASSERT_TRUE(set_focus_request_status(db, "r2", "pending"));
        ASSERT_TRUE(set_focus_request_status(db, "nope", "applied"));
        auto open = read_pending_focus_requests(db);
        ASSERT_TRUE(open);
        ASSERT_EQ(open->size(), 1u);
        EXPECT_EQ((*open)[0].request_id, "r2");
        EXPECT_EQ((*open)[0].status, "pending");
        EXPECT_EQ(*db.query_value<std::string>("SELECT status FROM local_focus_requests WHERE request_id='r1'"),
                  "superseded");
        ASSERT_EQ(insert_focus_request(db, "r3", "profile", "d:1", core::format_log_time(core::add_secs(kStart, 1))), 1);
    }
    const auto r = t.call("main", "shared_action_status");
    EXPECT_EQ(r.body, R"({"request_id":"r3","action":"profile","status":"sending","submitted_at":"2026-01-01T00:00:01+00:00"})");
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(s->store->execute("DELETE FROM local_focus_requests WHERE request_id='r3'"));
    }
    EXPECT_EQ(Json::parse(t.call("main", "shared_action_status").body)["action"], "profile");
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(s->store->execute("DROP TABLE local_focus_requests"));
    }
    // SQLite's own text, without the storage prefix.
    const auto broken = t.call("main", "shared_action_status");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.body, "no such table: local_focus_requests");
    t.app->events().detach(&seen);
    ASSERT_EQ(seen.payloads.size(), 3u);
    EXPECT_EQ(seen.payloads[0], "null");
    EXPECT_EQ(seen.payloads[1], r.body);
}

// ---- conflicts and numbering ----

TEST(SharedFocusConflict, NumberingAndRecordedSegments) {
    testing::TestApp t{true};
    auto s = lock_state(*t.app->state());
    s->segment_counter = 7;
    s->segment_serial.reset();
    replace_machine(*s, focus_machine(kStart, 1500));
    EXPECT_EQ(s->segment_serial, 8u);
    core::Machine same = focus_machine(kStart, 1500);
    same.companion = true;
    replace_machine(*s, same);
    EXPECT_EQ(s->segment_serial, 8u);  // the same start and kind: the same segment
    replace_machine(*s, focus_machine(core::add_secs(kStart, 1), 1500));
    EXPECT_EQ(s->segment_serial, 9u);
    renumber_open_segment(*s, true);
    EXPECT_EQ(s->segment_serial, 10u);
    replace_machine(*s, core::new_machine(core::Durations{}, false, false));
    EXPECT_FALSE(s->segment_serial);
    EXPECT_EQ(s->segment_counter, 10u);

    storage::Store& db = *s->store;
    const core::Machine open = focus_machine(core::UtcTime{kStart.secs, 123'456'789}, std::nullopt);
    const core::Machine planned = focus_machine(kStart, 1500);
    EXPECT_EQ(segment_not_yet_recorded(*s, open, "d1"), true);
    EXPECT_EQ(segment_not_yet_recorded(*s, planned, "d1"), true);
    EXPECT_EQ(segment_not_yet_recorded(*s, core::new_machine(core::Durations{}, false, false), "d1"), false);
    ASSERT_TRUE(db.execute(
        "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, group_id, group_finished)"
        " VALUES (1, 'd1', 'focus', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:10:00Z', 'completed', "
        "'d1:1767225600123', 1), (2, 'd1', 'focus', 1500, '2026-01-01T00:00:00Z', '2026-01-01T00:25:00Z', "
        "'completed', NULL, 0)"));
    EXPECT_EQ(segment_not_yet_recorded(*s, open, "d1"), false);  // the group in whole milliseconds
    EXPECT_EQ(segment_not_yet_recorded(*s, planned, "d1"), false);
    EXPECT_EQ(segment_not_yet_recorded(*s, planned, "d2"), true);
    ASSERT_TRUE(db.execute("UPDATE segments SET group_finished=0 WHERE id=1"));
    EXPECT_EQ(segment_not_yet_recorded(*s, open, "d1"), true);  // an unfinished group does not count
}

TEST(SharedFocusConflict, AnsweredOnceAndABrokenHeldDocument) {
    testing::TestApp t{true};
    reset_shared_focus();
    EXPECT_EQ(t.call("main", "timer_conflict").body, "null");
    lock_shared_focus()->held_remote = Json::parse(R"({"revision":3,"payload":{"id":"x:1"}})");
    EXPECT_EQ(t.call("main", "timer_conflict").body, R"({"id":"x:1"})");
    EXPECT_EQ(t.call("main", "timer_conflict").body, R"({"id":"x:1"})");  // still held
    const auto r = t.call("main", "timer_resolve_conflict", R"({"keepLocal":false})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "invalid type: null, expected a JSON object or array");  // the reader's text
    EXPECT_EQ(t.call("main", "timer_conflict").body, "null");
    const auto again = t.call("main", "timer_resolve_conflict", R"({"keepLocal":true})");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.body, "конфликт уже разрешён");

    // Keeping the local timer: it runs on untouched and the next pull publishes with take-over.
    {
        auto s = lock_state(*t.app->state());
        s->machine = focus_machine(kStart, 1500);
    }
    lock_shared_focus()->held_remote = Json::parse(R"({"payload":{"id":"x:2"}})");
    push_pending.store(false);
    const auto kept = t.call("main", "timer_resolve_conflict", R"({"keepLocal":true})");
    ASSERT_TRUE(kept.ok) << kept.body;
    EXPECT_EQ(Json::parse(kept.body)["kind"], "focus");
    EXPECT_TRUE(push_pending.load());
    EXPECT_TRUE(lock_shared_focus()->keep_local);
    EXPECT_EQ(lock_shared_focus()->revision, -1);
    reset_shared_focus();
}

// ---- whole pulls against the fake service ----

struct SharedFocusPull : ::testing::Test {
    FakeService service;
    testing::TestApp t{false};
    PullContextChannel contexts;
    std::string device;
    testing::RecordedEvents seen;

    SharedFocusPull() {
        t.clock.set(kStart);
        t.start(true);
        reset_shared_focus();
        t.app->events().attach(&seen);
        {
            auto s = lock_state(*t.app->state());
            EXPECT_TRUE(storage::set_setting(*s->store, "api_url", service.base_url()));
        }
        service.add_account("f@x.example", "pw");
        auto r = call("auth_login", {{"email", "f@x.example"}, {"password", "pw"}});
        EXPECT_TRUE(r.ok) << r.body;
        auto s = lock_state(*t.app->state());
        device = *storage::ensure_device_id(*s->store);
    }
    ~SharedFocusPull() override {
        t.app->events().detach(&seen);
        reset_shared_focus();
    }
    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    int64_t user() { return *service.user_id("f@x.example"); }
    FocusPullResult pull() { return pull_focus_state(*t.app, &contexts); }
    template <class Op>
    void change(Op op) {
        auto s = lock_state(*t.app->state());
        const core::UtcTime now = t.clock.now_utc();
        ASSERT_TRUE(run_timer_change(*t.app, *s, now, [&](core::Machine& m) { return op(m, now); }));
    }
    core::Machine machine() { return lock_state(*t.app->state())->machine; }
    std::string sql(const std::string& q) {
        auto s = lock_state(*t.app->state());
        auto v = s->store->query_value<std::string>(q);
        return v && *v ? **v : std::string("<none>");
    }
    // A payload as the other device "phone1" would publish it for `m`.
    Json foreign_payload(const core::Machine& m) {
        AppState other;
        other.machine = m;
        return *build_focus_payload(core::machine_remote_copy(m), "phone1", other);
    }
};

TEST_F(SharedFocusPull, TheOwnerAnswersActionsAndPublishesExactlyThoseResults) {
    change([](core::Machine& m, core::UtcTime now) { return core::machine_start(m, now, std::nullopt); });
    const std::string focus = focus_id_of(device, machine());
    push_pending.store(false);
    service.focus().script_state(NJson{
        {"revision", 5},
        {"owner_device", device},
        {"payload", nullptr},
        {"actions", NJson::array({
                        {{"id", 1}, {"focus_id", device + ":1"}, {"action", "pause"}},          // an older focus
                        {{"id", "2"}, {"focus_id", focus}, {"action", "task:12"}},              // no integer id
                        {{"id", 3}, {"focus_id", focus}, {"action", "profile:{not json"}},      // bad profile
                        {{"id", -4}, {"focus_id", focus}, {"action", "Pause"}},                 // ignored word
                        {{"id", 1.5}, {"focus_id", focus}, {"action", "pause"}},                // carried out
                        {{"id", 6}, {"focus_id", 42}, {"action", "stop"}},                      // focus id not text
                    })},
        {"receipts", NJson::array()},
    });
    ASSERT_TRUE(pull()) << "pull";
    const core::Machine m = machine();
    ASSERT_TRUE(m.current);
    EXPECT_EQ(m.current->task_id, 12);
    EXPECT_TRUE(m.current->paused);
    EXPECT_FALSE(m.timer_profile);
    const auto pubs = service.focus().publications();
    ASSERT_EQ(pubs.size(), 1u);
    EXPECT_EQ(pubs[0]["revision"], 5);
    EXPECT_EQ(pubs[0]["ack"].dump(), "[1,3,-4,6]");
    EXPECT_EQ(pubs[0]["results"].dump(),
              R"([{"id":1,"status":"superseded"},{"id":3,"status":"superseded"},{"id":-4,"status":"applied"},)"
              R"({"id":6,"status":"superseded"}])");
    EXPECT_EQ(pubs[0]["take_over"], false);
    EXPECT_EQ(pubs[0]["payload"]["id"], focus);
    EXPECT_TRUE(m.shared_owner);
    EXPECT_TRUE(lock_shared_focus()->owner);
    EXPECT_EQ(seen.count("timer:snapshot"), 0u);  // only the following path emits it
    EXPECT_EQ(seen.count("shared:action"), 1u);
    // The context went to the replay, with the document as it came.
    auto ctx = contexts.latest();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->device_id, device);
    EXPECT_EQ((*ctx->state)["revision"], 5);
}

TEST_F(SharedFocusPull, ReceiptsStaleRevisionsAndFollowing) {
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(insert_focus_request(*s->store, "ra", "pause", "phone1:1", "2026-01-01T00:00:00+00:00"));
        ASSERT_TRUE(insert_focus_request(*s->store, "rb", "stop", "phone1:1", "2026-01-01T00:00:01+00:00"));
        ASSERT_TRUE(set_focus_request_status(*s->store, "rb", "superseded"));
    }
    const core::Machine other = focus_machine(core::add_secs(kStart, -60), std::nullopt);
    const Json payload = foreign_payload(other);
    auto doc = [&](int64_t revision) {
        return NJson{{"revision", revision},
                     {"owner_device", "phone1"},
                     {"payload", NJson::parse(dump_json(payload))},
                     {"receipts", NJson::array({{{"request_id", "ra"}, {"status", "applied"}},
                                                {{"request_id", "rb"}, {"status", "applied"}},
                                                {{"request_id", 7}, {"status", "applied"}}})}};
    };
    service.focus().script_state(doc(9));
    ASSERT_TRUE(pull());
    EXPECT_EQ(sql("SELECT status FROM local_focus_requests WHERE request_id='ra'"), "applied");
    EXPECT_EQ(sql("SELECT status FROM local_focus_requests WHERE request_id='rb'"), "superseded");
    core::Machine m = machine();
    ASSERT_TRUE(m.current);
    EXPECT_TRUE(m.companion);
    EXPECT_EQ(m.current->started_at, other.current->started_at);
    EXPECT_EQ(m.current->elapsed.secs, 60u);  // advanced from the copy's last tick to now
    EXPECT_EQ(sql("SELECT count(*) FROM segments"), "0");
    EXPECT_EQ(seen.count("timer:snapshot"), 1u);
    EXPECT_EQ(lock_shared_focus()->payload_id, payload["id"].get<std::string>());
    EXPECT_TRUE(service.focus().publications().empty());

    // A stale revision is ignored whole: no receipt, no page event, nothing installed.
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(insert_focus_request(*s->store, "rc", "pause", "phone1:1", "2026-01-01T00:00:02+00:00"));
    }
    NJson stale = doc(8);
    stale["receipts"] = NJson::array({{{"request_id", "rc"}, {"status", "applied"}}});
    stale["payload"] = nullptr;
    service.focus().script_state(stale);
    const size_t actions_before = seen.count("shared:action");
    ASSERT_TRUE(pull());
    EXPECT_EQ(sql("SELECT status FROM local_focus_requests WHERE request_id='rc'"), "sending");
    EXPECT_EQ(seen.count("shared:action"), actions_before);
    EXPECT_TRUE(machine().companion);
    // The same revision again: receipts go through, nothing new is installed.
    NJson same = doc(9);
    same["receipts"] = stale["receipts"];
    service.focus().script_state(same);
    ASSERT_TRUE(pull());
    EXPECT_EQ(sql("SELECT status FROM local_focus_requests WHERE request_id='rc'"), "applied");
    EXPECT_EQ(seen.count("timer:snapshot"), 1u);

    // The owner stops sharing: the mirrored timer stops, and still no segment is written here.
    NJson gone = doc(10);
    gone["payload"] = nullptr;
    service.focus().script_state(gone);
    ASSERT_TRUE(pull());
    EXPECT_FALSE(machine().current);
    EXPECT_EQ(seen.count("timer:snapshot"), 2u);
}

TEST_F(SharedFocusPull, AFollowerInDetoxMirrorsNothingAndACompanionIsRefused) {
    {
        auto s = lock_state(*t.app->state());
        s->detox = Live{core::add_secs(kStart, -10), core::add_secs(kStart, 3600), false, {}};
    }
    const Json payload = foreign_payload(focus_machine(kStart, 1500));
    service.focus().script_state(NJson{{"revision", 2}, {"owner_device", "phone1"}, {"payload", NJson::parse(dump_json(payload))}});
    ASSERT_TRUE(pull());
    EXPECT_FALSE(machine().current);
    EXPECT_EQ(seen.count("timer:snapshot"), 0u);
    lock_state(*t.app->state())->detox.reset();

    NJson owned = NJson::parse(dump_json(payload));
    owned["machine"]["companion"] = false;
    service.focus().script_state(NJson{{"revision", 3}, {"owner_device", "phone1"}, {"payload", owned}});
    const auto r = pull();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "неверный общий фокус");
    EXPECT_FALSE(machine().current);
    // An out-of-range plan is unreadable, never installed.
    NJson wide = NJson::parse(dump_json(payload));
    wide["machine"]["current"]["planned"] = NJson{{"secs", 999999}, {"nanos", 0}};
    service.focus().script_state(NJson{{"revision", 4}, {"owner_device", "phone1"}, {"payload", wide}});
    EXPECT_FALSE(pull());
    EXPECT_FALSE(machine().current);
}

TEST_F(SharedFocusPull, TheOwnerRestoreTakesOnlyAnUnrecordedSegment) {
    const core::Machine own = focus_machine(core::add_secs(kStart, -60), 1500);
    AppState mine;
    mine.machine = own;
    const Json payload = *build_focus_payload(core::machine_remote_copy(own), device, mine);
    const NJson doc{{"revision", 4}, {"owner_device", device}, {"payload", NJson::parse(dump_json(payload))}};
    // Recorded already: nothing restored; the present state is published.
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(s->store->execute(
            "INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome)"
            " VALUES (1, ?1, 'focus', 1500, '2025-12-31T23:59:00Z', '2025-12-31T23:59:30Z', 'aborted')",
            device));
    }
    push_pending.store(false);
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    EXPECT_FALSE(machine().current);
    EXPECT_TRUE(push_pending.load());
    EXPECT_TRUE(service.focus().publications().empty());
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    ASSERT_EQ(service.focus().publications().size(), 1u);
    EXPECT_TRUE(service.focus().publications()[0]["payload"].is_null());

    // Not recorded (a first pull again after a reset): it goes on, advanced to now.
    reset_shared_focus();
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(s->store->execute("DELETE FROM segments"));
    }
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    const core::Machine m = machine();
    ASSERT_TRUE(m.current);
    EXPECT_FALSE(m.companion);
    EXPECT_EQ(m.current->started_at, own.current->started_at);
    EXPECT_EQ(m.current->elapsed.secs, 60u);
    EXPECT_TRUE(push_pending.load());
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    ASSERT_EQ(service.focus().publications().size(), 2u);
    EXPECT_EQ(service.focus().publications()[1]["payload"]["id"], payload["id"]);
}

TEST_F(SharedFocusPull, ColliddingOpenEndedTimersRaiseOneConflictPerForeignFocus) {
    change([](core::Machine& m, core::UtcTime now) {
        return core::machine_start_unplanned(m, core::SegmentKind::focus, now, std::nullopt);
    });
    const core::Machine other = focus_machine(core::add_secs(kStart, -30), 1500);
    NJson doc{{"revision", 3}, {"owner_device", "phone1"}, {"payload", NJson::parse(dump_json(foreign_payload(other)))}};
    for (int i = 0; i < 2; ++i) {
        service.focus().script_state(doc);
        ASSERT_TRUE(pull());
    }
    EXPECT_EQ(seen.count("timer:conflict"), 1u);
    EXPECT_TRUE(service.focus().publications().empty());
    EXPECT_TRUE(push_pending.load());
    EXPECT_EQ(NJson::parse(t.call("main", "timer_conflict").body), NJson::parse(dump_json(foreign_payload(other))));
    // A new foreign focus raises it again.
    const core::Machine later = focus_machine(core::add_secs(kStart, -10), 1500);
    doc["payload"] = NJson::parse(dump_json(foreign_payload(later)));
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    EXPECT_EQ(seen.count("timer:conflict"), 2u);
    // The foreign payload goes away: nothing held, this device publishes without take-over.
    doc["payload"] = nullptr;
    service.focus().script_state(doc);
    ASSERT_TRUE(pull());
    EXPECT_EQ(t.call("main", "timer_conflict").body, "null");
    ASSERT_EQ(service.focus().publications().size(), 1u);
    EXPECT_EQ(service.focus().publications()[0]["take_over"], false);
    EXPECT_EQ(machine().current->kind, core::SegmentKind::focus);
}

TEST_F(SharedFocusPull, AForeignFocusWithoutAnIdRaisesItsConflictOnce) {
    change([](core::Machine& m, core::UtcTime now) {
        return core::machine_start_unplanned(m, core::SegmentKind::focus, now, std::nullopt);
    });
    NJson payload = NJson::parse(dump_json(foreign_payload(focus_machine(core::add_secs(kStart, -30), 1500))));
    payload.erase("id");
    const NJson doc{{"revision", 3}, {"owner_device", "phone1"}, {"payload", payload}};
    for (int i = 0; i < 3; ++i) {
        service.focus().script_state(doc);
        ASSERT_TRUE(pull());
    }
    EXPECT_EQ(seen.count("timer:conflict"), 1u);
}

TEST_F(SharedFocusPull, ASignInChangeDuringTheRequestWritesNothing) {
    {
        auto s = lock_state(*t.app->state());
        ASSERT_TRUE(insert_focus_request(*s->store, "rz", "pause", "phone1:1", "2026-01-01T00:00:00+00:00"));
    }
    const Json payload = foreign_payload(focus_machine(kStart, 1500));
    testing::FakeResponse slow;
    slow.delay = 600ms;
    slow.headers = {{"Content-Type", "application/json"}};
    slow.body = NJson{{"revision", 3},
                      {"owner_device", "phone1"},
                      {"payload", NJson::parse(dump_json(payload))},
                      {"receipts", NJson::array({{{"request_id", "rz"}, {"status", "applied"}}})}}
                    .dump();
    service.focus().fault("/focus/state", slow);
    std::thread signer([&] {
        std::this_thread::sleep_for(200ms);
        clear_session(*t.app->auth(), t.app->data_dir());
    });
    const auto r = pull();
    signer.join();
    EXPECT_TRUE(r);
    EXPECT_EQ(sql("SELECT status FROM local_focus_requests WHERE request_id='rz'"), "sending");
    EXPECT_FALSE(machine().current);
    EXPECT_EQ(seen.count("shared:action"), 0u);
    EXPECT_FALSE(contexts.latest());
    EXPECT_EQ(lock_shared_focus()->generation, 0u);
}

TEST_F(SharedFocusPull, FailuresOfTheServiceEndOnlyThePull) {
    service.focus().fault("/focus/state", FakeService::api_error(503, "internal", "down"));
    auto r = pull();
    ASSERT_FALSE(r);
    service.focus().fault("/focus/state", [] {
        testing::FakeResponse f;
        f.body = "{not json";
        f.headers = {{"Content-Type", "application/json"}};
        return f;
    }());
    r = pull();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("сервер ответил непонятным"), std::string::npos) << r.error();
    // Past the 5 s limit of the whole request.
    testing::FakeResponse slow;
    slow.delay = 6s;
    slow.body = "{}";
    service.focus().fault("/focus/state", slow);
    const auto t0 = std::chrono::steady_clock::now();
    r = pull();
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5900ms);
    EXPECT_TRUE(pull());  // and the next one goes through
    EXPECT_EQ(shared_focus_limits().total_secs, 5);
    EXPECT_EQ(shared_focus_limits().connect_secs, 10);
}

}  // namespace
}  // namespace orvane::app
