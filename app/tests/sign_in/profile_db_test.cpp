// The profile databases: file names, the copy, the carried settings, the choice at start-up over
// small fixture folders (the legacy file with and without guest.db or profiles/), the switches.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/sign_in/profile_db.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "core/hash.hpp"
#include "storage/settings_repo.hpp"
#include "storage/tasks_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
namespace fs = std::filesystem;

namespace {

core::UtcTime utc(const char* text) { return *core::parse_utc(text); }

std::optional<std::string> setting(storage::Store& s, std::string_view key) {
    auto v = storage::get_setting(s, key);
    return v ? *v : std::nullopt;
}

int64_t count(storage::Store& s, const std::string& sql) {
    auto n = s.query_value<int64_t>(sql);
    return n && *n ? **n : -1;
}

storage::Store open_at(const fs::path& p) {
    auto s = storage::open_store(p);
    EXPECT_TRUE(s.has_value()) << p;
    return std::move(*s);
}

// A data folder holding the files a test names before set-up runs.
struct Folder : TestApp {
    Folder() : TestApp(false) {
        clock.set(utc("2026-03-02T09:00:00Z"));
        fs::create_directories(data());
    }
    fs::path data() const { return dir / "app.orvane"; }
    void legacy(std::string_view name, std::optional<std::string_view> api_url = std::nullopt) {
        auto s = open_at(data() / kLegacyDbName);
        ASSERT_TRUE(storage::set_setting(s, "profile_name", name));
        if (api_url) {
            ASSERT_TRUE(storage::set_setting(s, "api_url", *api_url));
        }
    }
    StateGuard state() { return lock_state(*app->state()); }
    fs::path open_file() { return state()->store->path(); }
};

}  // namespace

TEST(SignInProfileDbPath, NamesFollowTheAddressWithoutTrailingSlashes) {
    const fs::path d = "/data";
    struct Case {
        const char* address;
        int64_t user;
        const char* name;
    } cases[] = {
        {"abc", 42, "e71fa2190541574b-42.db"},  {"abc/", 42, "e71fa2190541574b-42.db"},
        {"abc///", 42, "e71fa2190541574b-42.db"}, {"abc", -5, "e71fa2190541574b--5.db"},
        {"///", 1, "cbf29ce484222325-1.db"},     {"", 1, "cbf29ce484222325-1.db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile_db_path(d, AccountProfile{c.address, c.user}), d / "profiles" / c.name) << c.address;
    EXPECT_EQ(profile_db_path(d, AccountProfile{"abc/x", 1}), profile_db_path(d, AccountProfile{"abc/x/", 1}));
    EXPECT_NE(profile_db_path(d, AccountProfile{"abc", 1}), profile_db_path(d, AccountProfile{"ABC", 1}));
    EXPECT_NE(profile_db_path(d, AccountProfile{"https://a", 1}), profile_db_path(d, AccountProfile{"http://a", 1}));
    EXPECT_EQ(profile_db_path(d, std::nullopt), d / "guest.db");
    // A hash whose top four bits are zero has 15 digits, not a padded 16.
    for (int i = 0;; ++i) {
        const std::string address = "a" + std::to_string(i);
        if (core::fnv1a64(address) >> 60 != 0) continue;
        EXPECT_EQ(profile_db_path(d, AccountProfile{address, 7}).filename().string().find('-'), 15u) << address;
        break;
    }
}

TEST(SignInProfileDb, CopyTakesAQuotedFolderAndRefusesAnExistingFile) {
    Folder f;
    auto src = open_at(f.data() / "src.db");
    ASSERT_TRUE(storage::set_setting(src, "profile_name", "Исходный"));
    const fs::path target = f.data() / "it's" / "deep" / "copy.db";
    ASSERT_TRUE(vacuum_into(src, target));
    auto copy = open_at(target);
    EXPECT_EQ(setting(copy, "profile_name"), "Исходный");
    EXPECT_FALSE(vacuum_into(src, target));
    EXPECT_FALSE(vacuum_into(src, f.data() / "bad\xff.db"));
    EXPECT_FALSE(fs::exists(f.data() / "bad\xff.db"));
}

TEST(SignInProfileDb, CarriedSettingsAreTheTwentyFiveAndTheAddressLast) {
    ASSERT_EQ(carried_setting_keys().size(), 25u);
    EXPECT_EQ(carried_setting_keys().front(), "api_url");
    EXPECT_EQ(carried_setting_keys().back(), "xp_v2_backfill");
    Folder f;
    auto from = open_at(f.data() / "from.db");
    auto to = open_at(f.data() / "to.db");
    for (std::string_view k : storage::kLocalOnlySettingKeys)
        if (k != "device_id") {
            ASSERT_TRUE(storage::set_setting(from, k, "from"));
        }
    ASSERT_TRUE(storage::set_setting(from, "profile_name", "from"));
    ASSERT_TRUE(storage::set_setting(to, "sync_on", "to"));
    ASSERT_TRUE(copy_carried_settings(from, to, "https://svc.example"));
    for (std::string_view k : carried_setting_keys())
        if (k != "api_url") {
            EXPECT_EQ(setting(to, k), "from") << k;
        }
    EXPECT_EQ(setting(to, "api_url"), "https://svc.example");
    EXPECT_EQ(setting(to, "sync_on"), "to");
    for (std::string_view k : {"sync_api", "machine_state", "detox_state", "usage_cursor", "profile_name"})
        EXPECT_EQ(setting(to, k), std::nullopt) << k;
    EXPECT_NE(setting(to, "device_id"), setting(from, "device_id"));
}

TEST(SignInProfileDbStart, LegacyFileAloneIsAdoptedOnceIntoTheGuest) {
    Folder f;
    f.legacy("Прежний", "https://old.example");
    ASSERT_TRUE(run_setup(*f.app));
    EXPECT_EQ(f.open_file(), f.data() / "guest.db");
    EXPECT_EQ(setting(*f.state()->store, "profile_name"), "Прежний");
    EXPECT_EQ(setting(*f.state()->store, "api_url"), "https://old.example");

    // The next start opens the legacy file again but copies nothing.
    const Services services = f.app->services();
    f.app.reset();
    {
        auto legacy = open_at(f.data() / kLegacyDbName);
        ASSERT_TRUE(storage::set_setting(legacy, "profile_name", "Позже"));
        ASSERT_TRUE(storage::set_setting(legacy, "api_url", "https://later.example"));
    }
    f.app = std::make_unique<App>(orvane::app::testing::test_context(), services, f.data());
    ASSERT_TRUE(run_setup(*f.app));
    EXPECT_EQ(setting(*f.state()->store, "profile_name"), "Прежний");
    // Its address is still the one of a signed-out start.
    EXPECT_EQ(setting(*f.state()->store, "api_url"), "https://later.example");
    EXPECT_TRUE(fs::exists(f.data() / kLegacyDbName));
}

TEST(SignInProfileDbStart, LegacyFileBesideGuestOrProfilesIsOpenedNotCopied) {
    for (const char* existing : {"guest.db", "profiles"}) {
        Folder f;
        f.legacy("Прежний", "http://127.0.0.1:9000");
        if (std::string_view(existing) == "profiles") fs::create_directories(f.data() / "profiles");
        else open_at(f.data() / "guest.db");
        ASSERT_TRUE(run_setup(*f.app)) << existing;
        EXPECT_EQ(setting(*f.state()->store, "profile_name"), std::nullopt) << existing;
        EXPECT_EQ(setting(*f.state()->store, "api_url"), "http://127.0.0.1:9000") << existing;
        // Opened means migrated: the legacy file carries the current schema.
        auto legacy = open_at(f.data() / kLegacyDbName);
        EXPECT_EQ(storage::read_user_version(legacy).value_or(0), storage::read_user_version(*f.state()->store).value_or(1));
    }
}

TEST(SignInProfileDbStart, AnAddressInClearToARemoteHostIsNotTaken) {
    Folder f;
    f.legacy("Прежний", "http://remote.example");
    {
        auto guest = open_at(f.data() / "guest.db");
        ASSERT_TRUE(storage::set_setting(guest, "api_url", "https://kept.example"));
    }
    ASSERT_TRUE(run_setup(*f.app));
    EXPECT_EQ(setting(*f.state()->store, "api_url"), "https://kept.example");
}

TEST(SignInProfileDbStart, SignedInStartAdoptsIntoTheAccountAndPreparesTheGuest) {
    Folder f;
    f.legacy("Прежний", "https://old.example");
    {
        auto legacy = open_at(f.data() / kLegacyDbName);
        ASSERT_TRUE(storage::set_setting(legacy, "language", "en"));
    }
    const AccountProfile account{"abc/", 42};
    auto store = open_profile_at_start(f.data(), account, "https://default.example");
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->path(), f.data() / "profiles" / "e71fa2190541574b-42.db");
    EXPECT_EQ(setting(*store, "profile_name"), "Прежний");
    EXPECT_EQ(setting(*store, "api_url"), "abc/");
    auto guest = open_at(f.data() / "guest.db");
    EXPECT_EQ(setting(guest, "language"), "en");
    EXPECT_EQ(setting(guest, "api_url"), "abc/");
    EXPECT_EQ(setting(guest, "profile_name"), std::nullopt);
}

TEST(SignInProfileDbStart, ALegacyFileThatCannotBeOpenedEndsTheStart) {
    Folder f;
    {
        std::ofstream out(f.data() / kLegacyDbName, std::ios::binary);
        out << std::string(4096, 'x');
    }
    auto ok = run_setup(*f.app);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(f.data() / "guest.db"));
}

TEST(SignInProfileDbSwitch, ToTheGuestRecordsTheFocusInTheOldFileAndResetsTheState) {
    Folder f;
    ASSERT_TRUE(run_setup(*f.app));
    struct Events : platform::EventListener {
        std::vector<platform::Event> seen;
        void deliver(const platform::Event& e) override { seen.push_back(e); }
    } events;
    f.app->events().attach(&events);

    // Into an account whose file says English, taking nothing from the guest.
    {
        auto s = f.state();
        ASSERT_TRUE(storage::set_setting(*s->store, "grace_secs", "7"));
        auto next = prepare_account_profile(*f.app, *s, f.data(), AccountProfile{"https://svc.example", 9}, false);
        ASSERT_TRUE(next && *next) << (next ? "" : next.error());
        ASSERT_TRUE(storage::set_setting(**next, "language", "en"));
        ASSERT_TRUE(reload_state_after_switch(*f.app, *s, std::move(**next)));
        EXPECT_TRUE(s->english);
        EXPECT_EQ(setting(*s->store, "grace_secs"), "7");
        EXPECT_EQ(setting(*s->store, "api_url"), "https://svc.example");
    }
    EXPECT_TRUE(f.app->english());
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen.back().name, "language");
    EXPECT_EQ(events.seen.back().payload, "\"en\"");
    const fs::path account = f.open_file();

    // The same account again switches nothing; the running focus goes on.
    auto started = f.call("main", "timer_start", R"({"taskId":null})");
    ASSERT_TRUE(started.ok) << started.body;
    {
        auto s = f.state();
        auto same = prepare_account_profile(*f.app, *s, f.data(), AccountProfile{"https://svc.example/", 9}, false);
        ASSERT_TRUE(same);
        EXPECT_FALSE(*same);
        EXPECT_TRUE(s->machine.current.has_value());
        s->pending_notices.push_back(Notice{});
        s->update_busy = true;
        ASSERT_TRUE(storage::set_setting(*s->store, "overlay_text", "Вернись"));
    }

    f.clock.advance_secs(600);
    events.seen.clear();
    {
        auto s = f.state();
        ASSERT_TRUE(switch_to_guest(*f.app, *s, f.data(), "https://svc.example"));
        EXPECT_EQ(s->store->path(), f.data() / "guest.db");
        EXPECT_FALSE(s->machine.current.has_value());
        EXPECT_FALSE(s->machine.session_active);
        EXPECT_TRUE(s->pending_notices.empty());
        EXPECT_TRUE(s->update_busy);
        EXPECT_FALSE(s->segment_serial.has_value());
        EXPECT_EQ(setting(*s->store, "overlay_text"), "Вернись");
        EXPECT_EQ(setting(*s->store, "language"), "en");
        EXPECT_EQ(setting(*s->store, "api_url"), "https://svc.example");
        EXPECT_EQ(count(*s->store, "SELECT count(*) FROM segments"), 0);
    }
    // The same language: no event.
    for (const auto& e : events.seen) EXPECT_NE(e.name, "language");
    auto old = open_at(account);
    EXPECT_EQ(count(old, "SELECT count(*) FROM segments WHERE kind = 'focus' AND ended_at LIKE '2026-03-02T09:10:00%'"), 1);
    auto stored = setting(old, "machine_state");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("\"current\":{"), std::string::npos) << *stored;
}

TEST(SignInProfileDbSwitch, AFailedStopKeepsTheAccountOpenAndTheTimerRunning) {
    Folder f;
    ASSERT_TRUE(run_setup(*f.app));
    {
        auto s = f.state();
        auto next = prepare_account_profile(*f.app, *s, f.data(), AccountProfile{"https://svc.example", 3}, false);
        ASSERT_TRUE(next && *next);
        ASSERT_TRUE(reload_state_after_switch(*f.app, *s, std::move(**next)));
    }
    ASSERT_TRUE(f.call("main", "timer_start", R"({"taskId":null})").ok);
    f.clock.advance_secs(60);
    auto s = f.state();
    const fs::path account = s->store->path();
    ASSERT_TRUE(s->store->exec("CREATE TEMP TRIGGER no_segments BEFORE INSERT ON segments BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    auto ok = switch_to_guest(*f.app, *s, f.data(), "https://svc.example");
    ASSERT_FALSE(ok);
    EXPECT_NE(ok.error().find("disk is full"), std::string::npos) << ok.error();
    EXPECT_EQ(s->store->path(), account);
    EXPECT_TRUE(s->machine.current.has_value());
}

TEST(SignInProfileDb, GuestRowTotalCountsFourTablesAndMakesAMissingFile) {
    Folder f;
    auto empty = guest_row_total(f.data());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, 0);
    EXPECT_TRUE(fs::exists(f.data() / "guest.db"));
    {
        auto g = open_at(f.data() / "guest.db");
        ASSERT_TRUE(storage::insert_task(g, "a", std::nullopt, std::nullopt, "mid", std::nullopt, utc("2026-03-02T09:00:00Z")));
        ASSERT_TRUE(storage::insert_task(g, "b", std::nullopt, std::nullopt, "mid", std::nullopt, utc("2026-03-02T09:00:00Z")));
    }
    EXPECT_EQ(guest_row_total(f.data()).value_or(-1), 2);
    ASSERT_TRUE(run_setup(*f.app));
    auto r = f.call("main", "account_guest_info");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, R"({"count":2})");
}
