// Synchronisation end to end in the process: two (and three) copies of the program, each with its
// own data folder and profile database, signed in to one account of the fake service, edit
// tasks, lists, notes, habit marks and settings on both sides (one of them offline for a while)
// and converge; then each failure of an exchange, scripted, with what stays committed; the
// sign-out and the account deletion.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/account/auth.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sync/sync_round.hpp"
#include "app/sync/sync_status.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/recorded_events.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/habits_repo.hpp"
#include "storage/settings_repo.hpp"
#include "storage/sync_repo.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeService;
using testing::FakeSync;

constexpr int64_t kJan2026 = 1767225600;

FakeResponse reset_reply() {
    FakeResponse r;
    r.reset = true;
    return r;
}

std::string sqlite(const fs::path& db, const std::string& sql) {
    return testing::run_program({"/usr/bin/sqlite3", db.string(), sql}, {}, "").out;
}

using Events = testing::RecordedEvents;

// One copy of the program: its own folder, keyring and clock; rounds run when the test asks.
struct Device {
    testing::TestApp t{true};

    explicit Device(const std::string& base) {
        t.clock.set(core::UtcTime::from_unix(kJan2026));
        auto state = lock_state(*t.app->state());
        EXPECT_TRUE(storage::set_setting(*state->store, "api_url", base));
    }
    App& app() { return *t.app; }

    platform::Reply call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    Json ok(const std::string& command, const Json& args = Json::object()) {
        return testing::answer_json(*t.app, command, args);
    }
    std::string err(const std::string& command, const Json& args = Json::object()) {
        return testing::refusal_text(*t.app, command, args);
    }
    fs::path db() {
        auto state = lock_state(*t.app->state());
        return open_db_file(*state->store).value_or(fs::path());
    }
    int64_t outbox() { return std::stoll(sqlite(db(), "SELECT count(*) FROM sync_outbox")); }
    std::optional<std::string> setting(const std::string& key) {
        auto state = lock_state(*t.app->state());
        auto v = storage::get_setting(*state->store, key);
        return v ? *v : std::nullopt;
    }
    // Rounds until one moves nothing either way.
    void settle() {
        for (int i = 0; i < 30; ++i) {
            Json r = ok("sync_now");
            if (r.is_null() || (r["sent"] == 0 && r["received"] == 0)) return;
        }
        ADD_FAILURE() << "rounds never settled";
    }
};

// The synchronised rows of a database as text: every synchronised table in full, settings
// without the device-local keys.
std::string synced_rows(const fs::path& db) {
    std::string out;
    for (const storage::SyncTable& t : storage::sync_tables()) {
        std::string sql = "SELECT * FROM \"" + std::string(t.name) + "\"";
        if (t.name == "settings") sql += " WHERE " + storage::local_only_settings_clause();
        sql += " ORDER BY 1, 2";
        out += "== " + std::string(t.name) + "\n" + sqlite(db, sql);
    }
    return out;
}

struct SyncTwoDevices : ::testing::Test {
    FakeService service;
    int64_t user = service.add_account("a@x.example", "pw");
    Device a{service.base_url()};
    Device b{service.base_url()};

    void sign_in(Device& d) { d.ok("auth_login", {{"email", "a@x.example"}, {"password", "pw"}}); }
};

TEST_F(SyncTwoDevices, EditsOnBothSidesConverge) {
    sign_in(a);
    sign_in(b);
    const int64_t list = a.ok("lists_create", {{"name", "Дом"}}).get<int64_t>();
    const int64_t t1 = a.ok("tasks_create", {{"title", "купить хлеб"}, {"listId", list}}).get<int64_t>();
    const int64_t n1 = a.ok("notes_create", {{"title", "мысль"}, {"body", "текст"}}).get<int64_t>();
    a.ok("settings_set", {{"key", "daily_goal"}, {"value", "6"}});
    const int64_t t2 = b.ok("tasks_create", {{"title", "позвонить"}}).get<int64_t>();
    {
        auto state = lock_state(*b.app().state());
        auto habit = storage::insert_habit(*state->store, "зарядка", 3, b.t.clock.now_utc());
        ASSERT_TRUE(habit);
        ASSERT_TRUE(storage::set_habit_mark(*state->store, *habit, "2026-01-01", storage::HabitMarkState::Done,
                                            b.t.clock.now_utc()));
    }
    a.settle();
    b.settle();
    a.settle();
    EXPECT_EQ(b.setting("daily_goal"), "6");

    // Edits of the other side's rows; one side offline for a while.
    a.ok("tasks_rename", {{"id", t2}, {"title", "позвонить маме"}});
    b.ok("notes_delete", {{"id", n1}});
    service.sync().fault_prefix("/sync/v2/push", reset_reply());
    EXPECT_FALSE(b.call("sync_now").ok);
    EXPECT_GT(b.outbox(), 0);  // the unconfirmed push stays queued
    b.ok("tasks_rename", {{"id", t1}, {"title", "купить хлеб и молоко"}});
    a.settle();
    b.settle();
    a.settle();

    // The same task renamed on both sides before either syncs: the later push is stale.
    a.ok("tasks_rename", {{"id", t1}, {"title", "версия A"}});
    b.ok("tasks_rename", {{"id", t1}, {"title", "версия B"}});
    a.settle();
    b.settle();
    a.settle();
    EXPECT_GE(service.sync().conflict_count(user), 1u);
    EXPECT_GE(sync_status_snapshot().conflicts, 1u);

    EXPECT_EQ(a.outbox(), 0);
    EXPECT_EQ(b.outbox(), 0);
    EXPECT_EQ(sync_status_snapshot().stage, "ready");
    const std::string rows_a = synced_rows(a.db());
    EXPECT_EQ(rows_a, synced_rows(b.db()));
    EXPECT_NE(rows_a.find("версия A"), std::string::npos);
    EXPECT_NE(rows_a.find("позвонить маме"), std::string::npos);
    EXPECT_EQ(rows_a.find("мысль"), std::string::npos);
    EXPECT_NE(rows_a.find("2026-01-01"), std::string::npos);
    // Device-local settings stay each device's own.
    EXPECT_NE(a.setting("device_id"), b.setting("device_id"));

    // A third copy that receives children before their parents, one record a page.
    const int64_t list2 = a.ok("lists_create", {{"name", "Работа"}}).get<int64_t>();
    const int64_t t3 = a.ok("tasks_create", {{"title", "отчёт"}, {"listId", list2}}).get<int64_t>();
    a.settle();
    service.sync().put_table_first(user, "tasks");
    service.sync().set_page_size(2);
    Device c{service.base_url()};
    sign_in(c);
    c.settle();
    service.sync().set_page_size(500);
    a.settle();
    c.settle();
    EXPECT_EQ(sqlite(c.db(), "SELECT list_id FROM tasks WHERE id=" + std::to_string(t3)), std::to_string(list2) + "\n");
    EXPECT_EQ(synced_rows(c.db()), synced_rows(a.db()));
}

TEST_F(SyncTwoDevices, FailedExchangesKeepWhatWasNotConfirmed) {
    sign_in(a);
    a.settle();
    a.ok("tasks_create", {{"title", "одна"}});
    const int64_t queued = a.outbox();
    ASSERT_GT(queued, 0);
    const std::string unconfirmed = "сервер не подтвердил все отправленные правки";
    for (FakeSync::PushFault f : {FakeSync::PushFault::drop_receipt, FakeSync::PushFault::repeat_receipt,
                                  FakeSync::PushFault::foreign_receipt, FakeSync::PushFault::protocol_3}) {
        service.sync().push_fault(f);
        EXPECT_EQ(a.err("sync_now"), unconfirmed);
        EXPECT_EQ(a.outbox(), queued);
        EXPECT_EQ(sync_status_snapshot().stage, "offline");
    }
    // One open sync_error notice for all those failures.
    EXPECT_EQ(sqlite(a.db(), "SELECT count(*) FROM notifications WHERE kind='sync_error' AND cleared_at IS NULL"), "1\n");

    // The pull: another protocol and a cut page leave the cursor where it was.
    a.settle();
    EXPECT_EQ(sqlite(a.db(), "SELECT count(*) FROM notifications WHERE kind='sync_error' AND cleared_at IS NULL"), "0\n");
    sign_in(b);
    b.ok("tasks_create", {{"title", "с другой стороны"}});
    b.settle();
    const auto cursor = a.setting("sync_pull_cursor");
    service.sync().pull_protocol_once(1);
    EXPECT_EQ(a.err("sync_now"), "неподдерживаемая версия обмена");
    EXPECT_EQ(a.setting("sync_pull_cursor"), cursor);
    service.sync().fault_prefix("/sync/v2/pull", FakeService::json_reply(200, {{"protocol", 2}, {"records", Json::array()}}));
    EXPECT_NE(a.err("sync_now").find("cursor"), std::string::npos);
    EXPECT_EQ(a.setting("sync_pull_cursor"), cursor);
    FakeResponse cut = FakeService::json_reply(200, Json::object());
    cut.body = R"({"protocol":2,"records":[{"revis)";
    service.sync().fault_prefix("/sync/v2/pull", cut);
    EXPECT_FALSE(a.call("sync_now").ok);
    EXPECT_EQ(a.setting("sync_pull_cursor"), cursor);
    // A cursor the next query could not carry is refused; the stored one stays and the next
    // round pulls from it.
    for (const std::string& bad : std::vector<std::string>{"c1 x", "c1\r\nX-Y: z", std::string(8 << 20, 'c')}) {
        service.sync().fault_prefix("/sync/v2/pull", FakeService::json_reply(200, {{"protocol", 2}, {"records", Json::array()},
                                                                                    {"cursor", bad}}));
        const std::string refused = a.err("sync_now");
        EXPECT_TRUE(refused.starts_with("сервер ответил непонятным: invalid value: a cursor the next pull's query cannot carry"))
            << refused;
        EXPECT_EQ(a.setting("sync_pull_cursor"), cursor);
    }
    // One stored before cursors were checked: the pull starts again from the beginning.
    {
        auto state = lock_state(*a.t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "sync_pull_cursor", "c1 x"));
    }
    EXPECT_TRUE(a.call("sync_now").ok);
    ASSERT_TRUE(a.setting("sync_pull_cursor"));
    EXPECT_NE(*a.setting("sync_pull_cursor"), "c1 x");

    // The conflicts request fails the exchange after the data is in; a failed touch does not.
    service.sync().fault_prefix("/sync/conflicts", reset_reply());
    EXPECT_FALSE(a.call("sync_now").ok);
    EXPECT_NE(synced_rows(a.db()).find("с другой стороны"), std::string::npos);
    service.sync().fault_prefix("/account/devices/touch", FakeService::api_error(500, "internal", "down"));
    EXPECT_TRUE(a.call("sync_now").ok);
    ASSERT_FALSE(service.sync().touches().empty());
    EXPECT_EQ(service.sync().touches().back()["platform"], "Linux");
}

TEST_F(SyncTwoDevices, ASessionTheServerEndedFallsBackToTheGuestOnce) {
    sign_in(a);
    a.settle();
    const fs::path account_db = a.db();
    Events events;
    a.app().events().attach(&events);
    service.sync().fault_prefix("/sync/v2/pull", FakeService::api_error(401, "session_revoked", "revoked"));
    EXPECT_FALSE(a.call("sync_now").ok);
    EXPECT_FALSE(is_signed_in(*a.app().auth()));
    EXPECT_FALSE(fs::exists(a.t.dir / "app.orvane" / "auth.bin"));
    EXPECT_EQ(a.db().filename(), "guest.db");
    EXPECT_EQ(sqlite(account_db, "SELECT value FROM settings WHERE key='sync_on'"), "0\n");
    {
        auto state = lock_state(*a.app().state());
        ASSERT_EQ(state->pending_notices.size(), 1u);
        EXPECT_EQ(state->pending_notices[0].kind, "auth");
        EXPECT_EQ(state->pending_notices[0].body, "Сессия отозвана — войдите снова в профиле");
        ASSERT_EQ(state->pending_notices[0].actions.size(), 1u);
        EXPECT_EQ(state->pending_notices[0].actions[0].view, "profile");
        EXPECT_FALSE(state->pending_notices[0].actions[0].command);
    }
    // The follow-up runs once: a second report of the same dead session does nothing.
    end_dead_session(a.app(), ApiError{"session_revoked", "x"}, 1);
    EXPECT_EQ(lock_state(*a.app().state())->pending_notices.size(), 1u);
    EXPECT_EQ(events.count("auth:expired"), 1u);
    a.app().events().detach(&events);
}

TEST_F(SyncTwoDevices, SignOutRunsALastRoundAndDeletionChecksThePassword) {
    sign_in(a);
    a.settle();
    a.ok("tasks_create", {{"title", "последняя правка"}});
    const fs::path account_db = a.db();
    a.ok("auth_logout");
    EXPECT_EQ(a.db().filename(), "guest.db");
    EXPECT_FALSE(is_signed_in(*a.app().auth()));
    EXPECT_EQ(sqlite(account_db, "SELECT count(*) FROM sync_outbox"), "0\n");  // the last round pushed it
    ASSERT_FALSE(service.requests_to("/auth/logout").empty());
    EXPECT_TRUE(Json::parse(service.requests_to("/auth/logout").back().body).contains("refresh_token"));
    bool found = false;
    for (const auto& [key, row] : service.sync().rows(user))
        if (row.record["payload"].get<std::string>().find("последняя правка") != std::string::npos) found = true;
    EXPECT_TRUE(found);

    // Signed out already: no request, the guest profile reopened.
    const size_t logouts = service.requests_to("/auth/logout").size();
    a.ok("auth_logout");
    EXPECT_EQ(service.requests_to("/auth/logout").size(), logouts);

    sign_in(a);
    EXPECT_EQ(a.err("auth_delete_account", {{"password", "wrong"}}), "пароль не подходит");
    EXPECT_TRUE(is_signed_in(*a.app().auth()));
    a.ok("auth_delete_account", {{"password", "pw"}});
    EXPECT_FALSE(is_signed_in(*a.app().auth()));
    EXPECT_EQ(a.db().filename(), "guest.db");
    EXPECT_FALSE(service.user_id("a@x.example"));
}

}  // namespace
}  // namespace orvane::app
