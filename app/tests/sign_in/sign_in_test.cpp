// E-mail sign-in in the process against the fake service: registration and confirmation, sign-in
// by password, the password reset, the providers, and the profile database each one leaves,
// checked with the sqlite3 command-line tool.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

#include "app/account/auth.hpp"
#include "app/ground/state.hpp"
#include "app/shared_focus/shared_focus.hpp"
#include "app/shell/exit.hpp"
#include "app/sign_in/profile_db.hpp"
#include "app/sign_in/sign_in.hpp"
#include "app/sync/sync_status.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/fake_service.hpp"
#include "app/tests/support/file_size_limit.hpp"
#include "app/tests/support/process.hpp"
#include "app/tests/support/sqlite_cli.hpp"
#include "app/tests/support/test_app.hpp"
#include "platform/file_write.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeService;

using testing::sqlite;

struct SignIn : ::testing::Test {
    FakeService service;
    testing::TestApp t{true};
    fs::path data = t.dir / "app.orvane";

    SignIn() { set_api(service.base_url()); }

    void set_api(const std::string& url) {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "api_url", url));
    }

    platform::Reply call(const std::string& command, const Json& args) { return testing::call_command(*t.app, command, args); }
    Json ok(const std::string& command, const Json& args) { return testing::answer_json(*t.app, command, args); }
    std::string err(const std::string& command, const Json& args) { return testing::refusal_text(*t.app, command, args); }
    fs::path open_file() {
        auto state = lock_state(*t.app->state());
        return open_db_file(*state->store).value_or(fs::path());
    }
    fs::path account_file(int64_t id) { return profile_db_path(data, AccountProfile{service.base_url(), id}); }
    Json last_body(const std::string& target) { return Json::parse(service.requests_to(target).back().body); }
};

TEST_F(SignIn, RegistrationThenConfirmationOpensTheAccountsOwnProfileWithGuestData) {
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "mini_on_close", "on"));
        ASSERT_TRUE(storage::set_setting(*state->store, "starter_rules_seeded", "1"));
    }
    const std::string guest_device = sqlite(data / "guest.db", "SELECT value FROM settings WHERE key='device_id'");
    Json sent = ok("auth_register", {{"email", " New@Example.test "}, {"password", "pa ss"}});
    EXPECT_EQ(sent.dump(), R"({"email":" New@Example.test ","expires_in":600})");
    EXPECT_EQ(last_body("/auth/register").dump(), R"({"email":" New@Example.test ","password":"pa ss"})");
    // Nothing local until the code comes back.
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    EXPECT_EQ(err("auth_confirm", {{"email", " New@Example.test "}, {"code", "000"}, {"password", "pa ss"}}),
              "код не подходит");
    const std::string code = *service.mailed_code(" New@Example.test ");
    EXPECT_EQ(err("auth_confirm", {{"email", " New@Example.test "}, {"code", code}, {"password", "other"}}),
              "пароль не совпадает с указанным при регистрации");
    Json status =
        ok("auth_confirm", {{"email", " New@Example.test "}, {"code", code}, {"password", "pa ss"}, {"importGuest", true}});
    EXPECT_EQ(status.dump(), R"({"signed_in":true,"email":" New@Example.test ","api_url":")" + service.base_url() + R"("})");
    const Json body = last_body("/auth/confirm");
    EXPECT_EQ(body["code"], code);
    EXPECT_TRUE(body.contains("device"));

    const fs::path account = account_file(41);
    ASSERT_TRUE(fs::exists(account)) << account;
    EXPECT_TRUE(fs::equivalent(open_file(), account));
    EXPECT_EQ(sqlite(account, "SELECT key, value FROM settings WHERE key IN ('sync_on','sync_api','api_url','mini_on_close') ORDER BY key"),
              "api_url|" + service.base_url() + "\nmini_on_close|on\nsync_api|" + service.base_url() + "\nsync_on|1\n");
    // The import brought the guest's whole settings table, its device id included.
    EXPECT_EQ(sqlite(account, "SELECT value FROM settings WHERE key='device_id'"), guest_device);
    // The guest's own file is unchanged by the import.
    EXPECT_EQ(sqlite(data / "guest.db", "SELECT count(*) FROM settings WHERE key='sync_api'"), "0\n");
    EXPECT_TRUE(fs::exists(data / "auth.bin"));

    Json now = ok("auth_status", Json::object());
    EXPECT_EQ(now["signed_in"], true);
    EXPECT_EQ(now["email"], " New@Example.test ");
    EXPECT_FALSE(now.contains("providers"));
    Json sync = ok("sync_status", Json::object());
    EXPECT_EQ(sync["stage"], "restoring");
    EXPECT_EQ(sync["restoring"], true);
    ASSERT_TRUE(sync["inventory"].is_object());
}

TEST_F(SignIn, TheServerAddressChangesOnlyAfterSigningOut) {
    ok("auth_register", {{"email", "b@example.test"}, {"password", "pw"}});
    const std::string code = *service.mailed_code("b@example.test");
    ok("auth_confirm", {{"email", "b@example.test"}, {"code", code}, {"password", "pw"}});
    EXPECT_EQ(err("settings_set", {{"key", "api_url"}, {"value", "https://other.example"}}),
              "Чтобы сменить сервер, сначала выйдите из аккаунта");
    // The same address, trailing slashes aside, is no change.
    ok("settings_set", {{"key", "api_url"}, {"value", service.base_url() + "/"}});
}

TEST_F(SignIn, ALaterStartOpensTheSignedInAccountsProfile) {
    const std::string code = [&] {
        ok("auth_register", {{"email", "a@example.test"}, {"password", "pw"}});
        return *service.mailed_code("a@example.test");
    }();
    ok("auth_confirm", {{"email", "a@example.test"}, {"code", code}, {"password", "pw"}});
    const fs::path account = open_file();
    ASSERT_NE(account.filename(), "guest.db");
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "mini_on_close", "on"));
    }
    t.restart();
    EXPECT_TRUE(fs::equivalent(open_file(), account));
    auto state = lock_state(*t.app->state());
    EXPECT_EQ(storage::get_setting(*state->store, "mini_on_close").value_or(std::nullopt), std::optional<std::string>("on"));
    EXPECT_EQ(storage::get_setting(*state->store, "sync_on").value_or(std::nullopt), std::optional<std::string>("1"));
}

TEST_F(SignIn, PasswordSignInSwitchesAccountsAndImportsOnlyFromTheGuest) {
    const int64_t a = service.add_account("a@x", "pw-a");
    const int64_t b = service.add_account("b@x", "pw-b");
    EXPECT_EQ(err("auth_login", {{"email", "a@x"}, {"password", "wrong"}}), "почта или пароль не подходят");
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    ok("auth_login", {{"email", "a@x"}, {"password", "pw-a"}});
    const Json body = last_body("/auth/login");
    EXPECT_EQ(body.dump().find(R"("device":)"), 1u);  // keys in alphabetical order
    EXPECT_TRUE(fs::equivalent(open_file(), account_file(a)));
    // Without an import the account gets a device id of its own.
    EXPECT_NE(sqlite(account_file(a), "SELECT value FROM settings WHERE key='device_id'"),
              sqlite(data / "guest.db", "SELECT value FROM settings WHERE key='device_id'"));
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "level_seen", "from-a"));
        ASSERT_TRUE(state->store->execute("CREATE TABLE only_in_a(x)"));
    }
    const uint64_t generation = session_generation(*t.app);
    ok("auth_login", {{"email", "b@x"}, {"password", "pw-b"}, {"importGuest", true}});
    EXPECT_EQ(session_generation(*t.app), generation + 1);
    EXPECT_TRUE(fs::equivalent(open_file(), account_file(b)));
    EXPECT_EQ(sqlite(account_file(b), "SELECT count(*) FROM sqlite_master WHERE name='only_in_a'"), "0\n");
    // Carried settings come from the profile that was open.
    EXPECT_EQ(sqlite(account_file(b), "SELECT value FROM settings WHERE key='level_seen'"), "from-a\n");

    // Again into the open profile: the file stays, the sign-in is renewed.
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "api_url", service.base_url() + "/"));
    }
    ok("auth_login", {{"email", "b@x"}, {"password", "pw-b"}});
    EXPECT_TRUE(fs::equivalent(open_file(), account_file(b)));
    EXPECT_EQ(sqlite(account_file(b), "SELECT value FROM settings WHERE key='api_url'"), service.base_url() + "/\n");
    EXPECT_EQ(session_generation(*t.app), generation + 2);
}

// Shared focus is started afresh only once sync is on: a sign-in whose sync cannot be turned on
// leaves the shared focus of the session as it was.
TEST_F(SignIn, SharedFocusIsResetOnlyAfterSyncIsOn) {
    service.add_account("a@x", "pw");
    ok("auth_login", {{"email", "a@x"}, {"password", "pw"}});
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec("CREATE TEMP TRIGGER no_sync BEFORE UPDATE ON settings WHEN NEW.key = 'sync_on' "
                                       "BEGIN SELECT RAISE(ABORT, 'sync stays off'); END"));
    }
    lock_shared_focus()->revision = 7;
    EXPECT_TRUE(err("auth_login", {{"email", "a@x"}, {"password", "pw"}}).ends_with("sync stays off"));
    EXPECT_EQ(lock_shared_focus()->revision, 7);
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec("DROP TRIGGER no_sync"));
    }
    ok("auth_login", {{"email", "a@x"}, {"password", "pw"}});
    EXPECT_EQ(lock_shared_focus()->revision, 0);
}

TEST_F(SignIn, WithoutAKeyringTheSignInFailsAndTheGuestStaysOpen) {
    service.add_account("a@x", "pw");
    t.secrets = platform::FakeSecrets(false);
    EXPECT_EQ(err("auth_login", {{"email", "a@x"}, {"password", "pw"}}), "не удалось зашифровать секрет средствами системы");
    EXPECT_TRUE(fs::equivalent(open_file(), data / "guest.db"));
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    EXPECT_EQ(ok("auth_status", Json::object())["signed_in"], false);
    // The account file was made and is found existing next time.
    EXPECT_TRUE(fs::exists(account_file(41)));
    // English once the interface is.
    ASSERT_TRUE(t.call("main", "settings_set", R"({"key":"language","value":"en"})").ok);
    EXPECT_EQ(err("auth_login", {{"email", "a@x"}, {"password", "pw"}}),
              "could not encrypt the secret with the system's tools");
}

// Step 7: the guest's copy cannot be taken. Nothing is stored, no account file is left, and
// the profile that was open stays open; the text is the storage's own, untranslated.
TEST_F(SignIn, AnImportThatCannotBeCopiedLeavesTheOpenProfileAndNoFile) {
    const int64_t a = service.add_account("a@x", "pw-a");
    const int64_t b = service.add_account("b@x", "pw-b");
    ok("auth_login", {{"email", "a@x"}, {"password", "pw-a"}});
    ASSERT_TRUE(fs::equivalent(open_file(), account_file(a)));
    const uint64_t generation = session_generation(*t.app);
    const std::string stored = sqlite(account_file(a), "SELECT 1");  // A's file reads as before

    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::string error_start;
    };
    const fs::path guest = data / "guest.db";
    const fs::path aside = data / "guest.aside";
    const Case cases[] = {
        {"guest.db of another program",
         [&] {
             fs::rename(guest, aside);
             sqlite(guest, "CREATE TABLE other(x)");
         },
         [&] {
             fs::remove(guest);
             fs::rename(aside, guest);
         },
         "ошибка базы данных: не база профиля"},
        {"guest.db not a database",
         [&] {
             fs::rename(guest, aside);
             std::ofstream(guest) << std::string(4096, 'x');
         },
         [&] {
             fs::remove(guest);
             fs::rename(aside, guest);
         },
         "ошибка базы данных: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        EXPECT_TRUE(err("auth_login", {{"email", "b@x"}, {"password", "pw-b"}, {"importGuest", true}})
                        .starts_with(c.error_start));
        c.mend();
        EXPECT_FALSE(fs::exists(account_file(b)));
        EXPECT_TRUE(fs::equivalent(open_file(), account_file(a)));
        EXPECT_EQ(session_generation(*t.app), generation);
        EXPECT_EQ(ok("auth_status", Json::object())["email"], "a@x");
    }
    // The copy itself fails: the folder of the account files cannot be made.
    ok("auth_logout", Json::object());
    ASSERT_TRUE(fs::equivalent(open_file(), guest));
    fs::rename(data / "profiles", data / "profiles.aside");
    std::ofstream(data / "profiles") << "a file";
    EXPECT_FALSE(err("auth_login", {{"email", "b@x"}, {"password", "pw-b"}, {"importGuest", true}}).empty());
    EXPECT_TRUE(fs::equivalent(open_file(), guest));
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    EXPECT_EQ(ok("auth_status", Json::object())["signed_in"], false);
}

// Step 9: the new file cannot take the carried settings. It stays, unopened; the next sign-in
// finds it existing, so it neither imports nor carries again, and only writes the address.
TEST_F(SignIn, AFailedCarryLeavesTheNewFileWhichALaterSignInUsesAsItIs) {
    const int64_t a = service.add_account("a@x", "pw");
    const fs::path guest = data / "guest.db";
    ok("tasks_create", {{"title", "до входа"}});
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(storage::set_setting(*state->store, "mini_on_close", "on"));
        // Travels into the copy with the guest's schema and refuses the address there.
        ASSERT_TRUE(state->store->exec(
            "CREATE TRIGGER refuse_address BEFORE UPDATE ON settings WHEN NEW.key = 'api_url' AND NEW.value = '" +
            service.base_url() + "' BEGIN SELECT RAISE(ABORT, 'address refused'); END"));
    }
    // Untranslated in English too: the storage's own wording.
    ASSERT_TRUE(t.call("main", "settings_set", R"({"key":"language","value":"en"})").ok);
    EXPECT_EQ(err("auth_login", {{"email", "a@x"}, {"password", "pw"}, {"importGuest", true}}),
              "ошибка базы данных: address refused");
    const fs::path account = account_file(a);
    ASSERT_TRUE(fs::exists(account));
    EXPECT_TRUE(fs::equivalent(open_file(), guest));
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    EXPECT_EQ(ok("auth_status", Json::object())["signed_in"], false);
    // The copy was made before the carry: the guest's task is in it.
    EXPECT_EQ(sqlite(account, "SELECT title FROM tasks"), "до входа\n");

    sqlite(account, "DROP TRIGGER refuse_address");
    ok("tasks_create", {{"title", "после сбоя"}});
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec("DROP TRIGGER refuse_address"));
        ASSERT_TRUE(storage::set_setting(*state->store, "level_seen", "later"));
    }
    ok("auth_login", {{"email", "a@x"}, {"password", "pw"}, {"importGuest", true}});
    EXPECT_TRUE(fs::equivalent(open_file(), account));
    EXPECT_EQ(sqlite(account, "SELECT title FROM tasks ORDER BY id"), "до входа\n");
    EXPECT_EQ(sqlite(account, "SELECT count(*) FROM settings WHERE key = 'level_seen' AND value = 'later'"), "0\n");
    EXPECT_EQ(sqlite(account, "SELECT value FROM settings WHERE key IN ('api_url', 'sync_on') ORDER BY key"),
              service.base_url() + "\n1\n");
    EXPECT_TRUE(fs::exists(data / "auth.bin"));
}

// What a first sign-in killed while it copied the guest's file left behind: an older version
// copied straight under the account's name, so the pages copied so far and the copy's rollback
// journal (the state on disk at the kill, taken while the copy is half done); this version
// copies under a temporary name, which a kill leaves with its journal.
void older_copy_cut_short(const fs::path& guest, const fs::path& account) {
    fs::create_directories(account.parent_path());
    const fs::path work = account.parent_path() / "cut.db";
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    ASSERT_EQ(sqlite3_open_v2(guest.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(work.c_str(), &to), SQLITE_OK);
    // A small cache, so the copied pages reach the file before the copy ends.
    ASSERT_EQ(sqlite3_exec(to, "PRAGMA cache_size = 4", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(sqlite3_backup_step(copy, 8), SQLITE_OK);
    while (sqlite3_backup_remaining(copy) > sqlite3_backup_pagecount(copy) / 2)
        ASSERT_EQ(sqlite3_backup_step(copy, 8), SQLITE_OK);
    fs::copy_file(work, account);
    fs::copy_file(work.string() + "-journal", account.string() + "-journal");
    sqlite3_backup_finish(copy);
    sqlite3_close(to);
    sqlite3_close(from);
    for (const char* suffix : {"", "-journal"}) fs::remove(work.string() + suffix);
}

// A first sign-in killed while it copied the guest's profile: the next one imports everything,
// whichever version was killed, and leaves nothing of the cut copy behind.
TEST_F(SignIn, AFirstSignInCutShortIsMadeAgainWithEverythingFromTheGuest) {
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
            "INSERT INTO notes (id, device_id, title, body, origin, created_at, updated_at, edited_at) "
            "SELECT 5000 + i, 'd', 'note ' || i, replace(hex(zeroblob(300)), '0', 'x'), 'note', '2026-03-01T00:00:00Z', "
            "'2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z' FROM n"));
    }
    const fs::path guest = data / "guest.db";
    struct Case {
        const char* what;
        std::string email;
        std::function<void(const fs::path&)> leave;
    };
    const Case cases[] = {
        {"an older version's copy under the account's own name", "old@x",
         [&](const fs::path& account) { older_copy_cut_short(guest, account); }},
        {"this version's copy under its temporary name", "new@x",
         [&](const fs::path& account) {
             const fs::path part = platform::temporary_path_for(account);
             older_copy_cut_short(guest, part);
             ASSERT_FALSE(fs::exists(account));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t id = service.add_account(c.email, "pw");
        const fs::path account = account_file(id);
        c.leave(account);
        if (HasFatalFailure()) return;
        ok("auth_login", {{"email", c.email}, {"password", "pw"}, {"importGuest", true}});
        EXPECT_TRUE(fs::equivalent(open_file(), account));
        ok("auth_logout", Json::object());
        EXPECT_EQ(sqlite(account, "SELECT count(*), min(title), max(length(body)) FROM notes"), "1001|note 1|600\n");
        EXPECT_EQ(sqlite(account, "PRAGMA integrity_check"), "ok\n");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(account.parent_path()))
            if (e.path().filename().string().starts_with(".")) left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A renewed refresh token that the disk could not take is written by the exit steps: the next
// start presents it, and the service, which has rotated the old one away, keeps the user in.
TEST_F(SignIn, ARenewedTokenTheDiskRefusedIsWrittenAtQuitAndTheNextStartStaysSignedIn) {
    service.add_account("a@x", "pw");
    ok("auth_login", {{"email", "a@x"}, {"password", "pw"}});
    const std::string first = read_stored_session(data, &t.secrets)->refresh_token;

    // The disk is full while the renewed token is stored.
    t.clock.advance_secs(3600);
    ApiResult<std::string> renewed = std::unexpected(ApiError{});
    {
        testing::FileSizeLimit full(16);
        renewed = access_token(*t.app->auth(), data, service.base_url(), t.clock);
    }
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().message, "не удалось сохранить вход: File too large");
    EXPECT_EQ(read_stored_session(data, &t.secrets)->refresh_token, first);
    // Later calls while the disk is still full take the renewed token from memory: no renewal each.
    {
        testing::FileSizeLimit full(16);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(access_token(*t.app->auth(), data, service.base_url(), t.clock));
    }
    EXPECT_EQ(service.requests_to("/auth/refresh").size(), 1u);

    ASSERT_TRUE(run_exit_steps(*t.app));
    const std::string second = read_stored_session(data, &t.secrets)->refresh_token;
    EXPECT_NE(second, first);

    t.restart();
    t.clock.advance_secs(3600);
    auto again = access_token(*t.app->auth(), data, service.base_url(), t.clock);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(ok("auth_status", Json::object())["signed_in"], true);
}

TEST_F(SignIn, ServerFaultsBecomeTextsInBothLanguages) {
    service.add_account("a@x", "pw");
    const Json login = {{"email", "a@x"}, {"password", "pw"}};
    FakeResponse html;
    html.status = 500;
    html.reason = "Internal Server Error";
    html.body = "<html>oops</html>";
    service.fault("/auth/login", html);
    EXPECT_EQ(err("auth_login", login), "сервер ответил 500 Internal Server Error");
    service.fault("/auth/login", FakeService::api_error(429, "too_many_attempts", "slow down"));
    EXPECT_EQ(err("auth_login", login), "слишком много попыток входа — попробуйте позже");
    service.fault("/auth/login", FakeService::api_error(400, "odd_code", "Сервер\x07 говорит"));
    EXPECT_EQ(err("auth_login", login), "Сервер говорит");
    FakeResponse missing = FakeService::json_reply(200, {{"access_token", "a"}, {"expires_in", 5}});
    service.fault("/auth/login", missing);
    EXPECT_TRUE(err("auth_login", login).starts_with("сервер ответил непонятным: "));
    FakeResponse reset;
    reset.reset = true;
    service.fault("/auth/login", reset);
    EXPECT_TRUE(err("auth_login", login).starts_with("сервер недоступен: "));
    ASSERT_TRUE(t.call("main", "settings_set", R"({"key":"language","value":"en"})").ok);
    service.fault("/auth/login", html);
    EXPECT_EQ(err("auth_login", login), "the server replied 500 Internal Server Error");
    service.fault("/auth/login", reset);
    EXPECT_TRUE(err("auth_login", login).starts_with("server unreachable: "));
    EXPECT_EQ(err("auth_register", {{"email", "a@x"}, {"password", "x"}}),
              "an account with this email already exists");
    EXPECT_FALSE(fs::exists(data / "auth.bin"));
    EXPECT_TRUE(fs::equivalent(open_file(), data / "guest.db"));
}

TEST_F(SignIn, ProvidersAreAskedOnlyWhenFreshAndCachedPerAddress) {
    service.set_providers(std::vector<std::string>{"alpha", "beta"});
    Json first = ok("auth_status", Json::object());
    EXPECT_EQ(first.dump(), R"({"signed_in":false,"email":null,"api_url":")" + service.base_url() + R"("})");
    EXPECT_TRUE(service.requests_to("/auth/providers").empty());
    EXPECT_EQ(ok("auth_status", {{"fresh", true}})["providers"].dump(), R"(["alpha","beta"])");
    EXPECT_EQ(ok("auth_status", Json::object())["providers"].dump(), R"(["alpha","beta"])");
    // The server fails: the cache answers.
    FakeResponse down;
    down.reset = true;
    service.fault("/auth/providers", down);
    EXPECT_EQ(ok("auth_status", {{"fresh", true}})["providers"].dump(), R"(["alpha","beta"])");
    // Another address: nothing cached for it, and a fresh ask that fails answers [].
    set_api(service.base_url() + "/");
    EXPECT_FALSE(ok("auth_status", Json::object()).contains("providers"));
    service.fault("/auth/providers", FakeService::json_reply(200, {{"providers", "alpha"}}));
    EXPECT_EQ(ok("auth_status", {{"fresh", true}})["providers"].dump(), "[]");
    service.set_providers(std::vector<std::string>{});
    EXPECT_EQ(ok("auth_status", {{"fresh", true}})["providers"].dump(), "[]");
    EXPECT_EQ(ok("auth_status", Json::object())["providers"].dump(), "[]");
}

TEST_F(SignIn, APasswordResetIsASignInWithoutTheGuestData) {
    const int64_t id = service.add_account("a@x", "old");
    Json sent = ok("auth_password_request", {{"email", "a@x"}});
    EXPECT_EQ(sent.dump(), R"({"sent":true})");
    const std::string code = *service.mailed_code("a@x");
    EXPECT_EQ(err("auth_password_reset", {{"email", "a@x"}, {"code", "nope"}, {"password", "new"}}), "код не подходит");
    service.expire_codes();
    EXPECT_EQ(err("auth_password_reset", {{"email", "a@x"}, {"code", code}, {"password", "new"}}),
              "код устарел — запросите новый");
    ok("auth_password_request", {{"email", "a@x"}});
    const std::string code2 = *service.mailed_code("a@x");
    Json status = ok("auth_password_reset", {{"email", "a@x"}, {"code", code2}, {"password", "new"}});
    EXPECT_EQ(status["signed_in"], true);
    EXPECT_EQ(last_body("/auth/password/reset")["device"], "Linux");
    EXPECT_TRUE(fs::equivalent(open_file(), account_file(id)));
    EXPECT_NE(sqlite(account_file(id), "SELECT value FROM settings WHERE key='device_id'"),
              sqlite(data / "guest.db", "SELECT value FROM settings WHERE key='device_id'"));
}

TEST_F(SignIn, SyncStatusWhileSignedOutIsIdleWithCountsOfTheOpenDatabase) {
    reset_sync_status();  // process-wide: as a fresh start finds it
    Json s = ok("sync_status", Json::object());
    EXPECT_EQ(s.dump(),
              R"({"stage":"idle","restoring":false,"sent":0,"received":0,"pending":0,"last_sync":null,"error":null,)"
              R"("inventory":{"tasks":0,"notes":0,"habits":0,"segments":0},"conflicts":0,"rejected":0})");
    {
        auto state = lock_state(*t.app->state());
        ASSERT_TRUE(state->store->exec("DROP TABLE habits"));
    }
    EXPECT_TRUE(ok("sync_status", Json::object())["inventory"].is_null());
}

}  // namespace
}  // namespace orvane::app
