// account_action against the fake service: each action's request and body, the sync rounds
// (and their sync:done events) before a backup, a restore or a preview, the argument texts
// checked only after those rounds and the token, nothing sent when refused, the wake-up after
// changes, and no answer delivered once the sign-in changed.
#include <gtest/gtest.h>

#include <thread>

#include "app/account/auth.hpp"
#include "app/cmd/account.hpp"
#include "app/service/sync_signal.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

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

bool take_wake() {
    auto lock = sync_signal_lock();
    return take_sync_wake_locked();
}

struct AccountActions : ::testing::Test {
    FakeService service;
    testing::TestApp t{true};
    Events events;
    int64_t user = 0;

    AccountActions() {
        {
            auto state = lock_state(*t.app->state());
            EXPECT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url()));
        }
        t.app->events().attach(&events);
        user = service.add_account("a@x.example", "pw");
        EXPECT_TRUE(call("auth_login", {{"email", "a@x.example"}, {"password", "pw"}}).ok);
        take_wake();
    }
    ~AccountActions() override { t.app->events().detach(&events); }

    testing::PendingCall start(const Json& args) { return testing::start_command(*t.app, "account_action", args); }
    platform::Reply call(const std::string& command, const Json& args) {
        // Generous: under the sanitizers the rounds over ten thousand rows take half a minute.
        return testing::start_command(*t.app, command, args).wait(180s);
    }
    platform::Reply act(const Json& args) { return call("account_action", args); }
    // The requests since `from`, as "METHOD target".
    std::vector<std::string> since(size_t from) {
        std::vector<std::string> out;
        auto all = service.requests();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].method + " " + all[i].target);
        return out;
    }
    static bool has_prefix(const std::vector<std::string>& seen, const std::string& prefix) {
        for (const auto& s : seen)
            if (s.starts_with(prefix)) return true;
        return false;
    }
};

TEST_F(AccountActions, ReadsGoStraightToTheirPaths) {
    const size_t from = service.requests().size();
    const size_t done_before = events.payloads("sync:done").size();
    auto devices = act({{"action", "devices"}, {"before", 9}});
    ASSERT_TRUE(devices.ok) << devices.body;
    const Json rows = Json::parse(devices.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["current"], true);
    EXPECT_TRUE(act({{"action", "backups"}, {"before", 9}}).ok);
    EXPECT_TRUE(act({{"action", "versions"}}).ok);
    EXPECT_TRUE(act({{"action", "versions"}, {"before", 57}}).ok);
    EXPECT_EQ(act({{"action", "conflicts"}}).body, "[]");
    EXPECT_EQ(since(from), (std::vector<std::string>{"GET /account/devices", "GET /account/backups",
                                                     "GET /account/versions?before=0", "GET /account/versions?before=57",
                                                     "GET /sync/conflicts"}));
    EXPECT_EQ(events.payloads("sync:done").size(), done_before);
    EXPECT_FALSE(take_wake());
    // Every read carried the bearer token.
    for (const auto& r : service.requests())
        if (r.target.starts_with("/account/")) {
            EXPECT_TRUE(r.headers.at("authorization").starts_with("Bearer "));
        }
}

TEST_F(AccountActions, BackupsAndRestoresSyncFirstAndWakeTheWorkerAfterChanges) {
    ASSERT_TRUE(call("tasks_create", {{"title", "до копии"}}).ok);
    take_wake();  // the edit's own wake-up
    size_t from = service.requests().size();
    size_t done = events.payloads("sync:done").size();
    auto made = act({{"action", "create_backup"}});
    ASSERT_TRUE(made.ok) << made.body;
    const int64_t backup = Json::parse(made.body)["id"];
    auto seen = since(from);
    // The round pushed the new task before the backup was asked for.
    EXPECT_TRUE(has_prefix(seen, "POST /sync/v2/push"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "POST /account/backups");
    EXPECT_EQ(service.requests().back().body, "{}");
    ASSERT_EQ(events.payloads("sync:done").size(), done + 1);
    const Json counts = Json::parse(events.payloads("sync:done").back());
    EXPECT_GE(counts["sent"].get<int64_t>(), 1);
    EXPECT_TRUE(counts.contains("received"));
    EXPECT_FALSE(take_wake());

    auto preview = act({{"action", "preview_backup"}, {"id", backup}});
    ASSERT_TRUE(preview.ok) << preview.body;
    EXPECT_EQ(Json::parse(preview.body)["basis"], 7);
    EXPECT_EQ(service.requests().back().target, "/account/backups/" + std::to_string(backup) + "/preview");
    EXPECT_FALSE(take_wake());

    for (const Json& basis : {Json(7), Json(nullptr)}) {
        Json args = {{"action", "restore_backup"}, {"id", backup}};
        if (!basis.is_null()) args["basis"] = basis;
        from = service.requests().size();
        done = events.payloads("sync:done").size();
        auto restored = act(args);
        ASSERT_TRUE(restored.ok) << restored.body;
        EXPECT_EQ(since(from).back(), "POST /account/backups/" + std::to_string(backup) + "/restore");
        EXPECT_EQ(Json::parse(service.requests().back().body), Json({{"basis", basis}}));
        EXPECT_EQ(events.payloads("sync:done").size(), done + 1);
        EXPECT_TRUE(take_wake());
    }
    // The service's refusal is worded as every server text is.
    EXPECT_EQ(act({{"action", "restore_backup"}, {"id", backup}, {"basis", 6}}).body, "the data changed since the preview");
    EXPECT_FALSE(take_wake());

    service.account().add_version(user, {{"id", 5}, {"table", "notes"}, {"title", "v"}, {"deleted", false}});
    auto version = act({{"action", "restore_version"}, {"id", 5}});
    ASSERT_TRUE(version.ok) << version.body;
    EXPECT_EQ(service.requests().back().target, "/account/versions/5/restore");
    EXPECT_TRUE(take_wake());
}

TEST_F(AccountActions, ArgumentsAreCheckedAfterTheRoundsAndTheTokenAndNothingIsSent) {
    ASSERT_TRUE(call("settings_set", {{"key", "language"}, {"value", "en"}}).ok);
    struct Case {
        Json args;
        std::string text;
        bool rounds;
    };
    const std::string long_id(101, 'a');
    const std::vector<Case> cases = {
        {{{"action", "restore_version"}}, "нужна версия", true},
        {{{"action", "restore_version"}, {"id", 0}}, "нужна версия", true},
        {{{"action", "restore_version"}, {"id", -3}}, "нужна версия", true},
        {{{"action", "restore_backup"}, {"basis", 7}}, "нужна копия", true},
        {{{"action", "preview_backup"}, {"id", 0}}, "нужна копия", true},
        {{{"action", "revoke_device"}}, "нужно устройство", false},
        {{{"action", "revoke_device"}, {"session", ""}}, "нужно устройство", false},
        {{{"action", "revoke_device"}, {"session", long_id}}, "нужно устройство", false},
        {{{"action", "revoke_device"}, {"session", "a_b"}}, "нужно устройство", false},
        {{{"action", "revoke_device"}, {"session", "a/b"}}, "нужно устройство", false},
        {{{"action", "resolve_conflict"}, {"keepIncoming", true}, {"revision", 1}}, "нужен конфликт", false},
        {{{"action", "resolve_conflict"}, {"id", 1}}, "нужен выбор версии", false},
        {{{"action", "resolve_conflict"}, {"id", 1}, {"revision", 2}}, "нужен выбор версии", false},
        {{{"action", "resolve_conflict"}, {"id", 1}, {"keepIncoming", false}}, "нужна ревизия", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const size_t from = service.requests().size();
        const size_t done = events.payloads("sync:done").size();
        EXPECT_EQ(act(c.args).body, c.text);
        const auto seen = since(from);
        // Only the rounds' own traffic went out.
        for (const auto& s : seen)
            EXPECT_TRUE(s.starts_with("GET /sync/v2/pull") || s.starts_with("POST /sync/v2/push") ||
                        s == "GET /sync/conflicts" || s == "POST /account/devices/touch")
                << s;
        EXPECT_EQ(has_prefix(seen, "GET /sync/v2/pull"), c.rounds);
        EXPECT_EQ(events.payloads("sync:done").size(), done + (c.rounds ? 1 : 0));
        EXPECT_FALSE(take_wake());
    }
    // A good session id of 100 characters is taken.
    const std::string id100(100, 'z');
    service.account().add_device(user, {{"id", id100}, {"current", false}});
    EXPECT_TRUE(act({{"action", "revoke_device"}, {"session", id100}}).ok);
    EXPECT_EQ(service.requests().back().method + " " + service.requests().back().target, "DELETE /account/devices/" + id100);
    EXPECT_EQ(service.requests().back().body, "{}");
    EXPECT_TRUE(take_wake());
    EXPECT_EQ(act({{"action", "revoke_device"}, {"session", "gone-1"}}).body, "no such device");
    // An unknown action is refused while decoding, naming the key.
    const auto odd = act({{"action", "Devices"}});
    EXPECT_NE(odd.body.find("invalid args `action`"), std::string::npos) << odd.body;
}

TEST_F(AccountActions, RoundsRepeatWhileTheyReportMoreBeforeTheBackupIsMade) {
    // More rows queued than one round pushes: further rounds follow.
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10100) "
            "INSERT INTO tasks(id, title, created_at) SELECT 900000000 + i, 't' || i, '2026-01-01T00:00:00Z' FROM n"));
    }
    const size_t done = events.payloads("sync:done").size();
    const size_t from = service.requests().size();
    auto made = act({{"action", "create_backup"}});
    ASSERT_TRUE(made.ok) << made.body;
    // The rounds ran until one had nothing more, and only then was the backup asked for.
    const auto rounds = events.payloads("sync:done");
    ASSERT_GE(rounds.size(), done + 2);
    int64_t sent = 0;
    for (size_t i = done; i < rounds.size(); ++i) sent += Json::parse(rounds[i])["sent"].get<int64_t>();
    EXPECT_GE(sent, 10100);
    EXPECT_EQ(since(from).back(), "POST /account/backups");
}

TEST_F(AccountActions, ConflictsAreListedAndResolved) {
    service.sync().add_conflict(user, {{"id", 3}, {"revision", 4}, {"table_name", "tasks"}});
    EXPECT_EQ(Json::parse(act({{"action", "conflicts"}}).body).size(), 1u);
    EXPECT_EQ(act({{"action", "resolve_conflict"}, {"id", 3}, {"keepIncoming", true}, {"revision", 3}}).body, "revision");
    EXPECT_FALSE(take_wake());
    auto resolved = act({{"action", "resolve_conflict"}, {"id", 3}, {"keepIncoming", true}, {"revision", 4}});
    ASSERT_TRUE(resolved.ok) << resolved.body;
    EXPECT_EQ(service.requests().back().target, "/sync/conflicts/3/resolve");
    EXPECT_EQ(Json::parse(service.requests().back().body), Json({{"keep_incoming", true}, {"revision", 4}}));
    EXPECT_TRUE(take_wake());
    EXPECT_EQ(act({{"action", "conflicts"}}).body, "[]");
}

TEST_F(AccountActions, AnAnswerForAnEarlierSignInIsDropped) {
    // The service answers slowly; the sign-in ends meanwhile.
    auto slow = FakeService::json_reply(200, Json::array({{{"id", 1}}}));
    slow.delay = 400ms;
    service.fault("/account/backups", slow);
    auto pending = start({{"action", "backups"}});
    // Ended once the request is with the service: ended before it was sent, it would not be
    // signed in at all, a different answer.
    for (int i = 0; i < 500 && service.requests_to("/account/backups").empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(service.requests_to("/account/backups").empty());
    clear_session(*t.app->auth(), t.dir / "app.orvane");
    ASSERT_TRUE(pending.answered_within(5s));
    EXPECT_EQ(pending.wait().body, "аккаунт сменился");
    EXPECT_FALSE(take_wake());
}

TEST_F(AccountActions, ADeadSessionEndsTheSignIn) {
    // The service closed this device's session: the sign-in is dropped, the page told.
    service.fault("/account/devices", FakeService::api_error(401, "session_revoked", "revoked"));
    EXPECT_EQ(act({{"action", "devices"}}).body, "сессия закрыта — войдите заново");
    EXPECT_FALSE(is_signed_in(*t.app->auth()));
    EXPECT_EQ(events.payloads("auth:expired").size(), 1u);
    // Signed out: a read fails without a request; a restore's round fails first, nothing sent.
    const size_t from = service.requests().size();
    EXPECT_FALSE(act({{"action", "devices"}}).ok);
    EXPECT_FALSE(act({{"action", "restore_version"}, {"id", 5}}).ok);
    EXPECT_TRUE(since(from).empty());
}

TEST_F(AccountActions, RepliesNestedPastAnyRealDocumentAreRefusedOnEveryPage) {
    // Copying or writing out such a reply would overflow the stack.
    testing::FakeResponse deep;
    deep.body = std::string(100000, '[') + std::string(100000, ']');
    deep.headers = {{"Content-Type", "application/json"}};
    // One page at a time: a backup's preview syncs first, and its round reads the conflicts.
    const std::pair<const char*, Json> pages[] = {
        {"/account/devices", {{"action", "devices"}}},
        {"/account/backups", {{"action", "backups"}}},
        {"/sync/conflicts", {{"action", "conflicts"}}},
        {"/account/backups/7/preview", {{"action", "preview_backup"}, {"id", 7}}},
    };
    for (const auto& [path, args] : pages) {
        service.fault(path, deep);
        auto reply = act(args);
        EXPECT_FALSE(reply.ok) << args;
        EXPECT_TRUE(reply.body.starts_with("сервер ответил непонятным")) << reply.body;
    }
    // The sign-in stays, and the next read works.
    EXPECT_TRUE(is_signed_in(*t.app->auth()));
    EXPECT_TRUE(act({{"action", "devices"}}).ok);
}

TEST(AccountPathId, LettersDigitsAndDashesUpToAHundred) {
    using cmd::api_path_id_ok;
    EXPECT_EQ(api_path_id_ok(std::string("Ab-9")), "Ab-9");
    EXPECT_EQ(api_path_id_ok(std::string(100, '-')), std::string(100, '-'));
    for (const std::string& bad : {std::string(), std::string(101, 'a'), std::string("a b"), std::string("é"),
                                  std::string("a.b"), std::string("%2F")})
        EXPECT_FALSE(api_path_id_ok(bad).has_value()) << bad;
    EXPECT_FALSE(api_path_id_ok(std::nullopt).has_value());
}

}  // namespace
}  // namespace orvane::app
