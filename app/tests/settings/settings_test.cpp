#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>

#include "app/cmd/settings.hpp"
#include "app/ground/profiles.hpp"
#include "app/service/sync_signal.hpp"
#include "app/settings/settings_write.hpp"
#include "app/tests/support/call_command.hpp"
#include "app/tests/support/file_size_limit.hpp"
#include "app/tests/support/test_app.hpp"
#include "app/timer/machine_profile.hpp"
#include "core/pomodoro_json.hpp"
#include "core/text.hpp"
#include "platform/desktop_entry.hpp"
#include "storage/settings_repo.hpp"

using namespace orvane;
using namespace orvane::app;
using orvane::app::testing::TestApp;
using orvane::app::testing::answer_json;
using orvane::app::testing::call_command;

namespace {

struct Events : platform::EventListener {
    std::vector<platform::Event> seen;
    void deliver(const platform::Event& e) override { seen.push_back(e); }
    bool has(std::string_view name, std::string_view payload = {}) const {
        for (const auto& e : seen)
            if (e.name == name && (payload.empty() || e.payload == payload)) return true;
        return false;
    }
};

struct SettingsApp : TestApp {
    platform::AutostartFaults faults;
    Events events;
    SettingsApp() : TestApp(false) {
        Services services = app->services();
        services.autostart_faults = &faults;
        app = std::make_unique<App>(orvane::app::testing::test_context(), services, dir / "app.orvane");
        auto ok = run_setup(*app);
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
        app->events().attach(&events);
    }
    StateGuard state() { return lock_state(*app->state()); }
    std::optional<std::string> get(std::string_view key) {
        auto v = storage::get_setting(*state()->store, key);
        return v ? *v : std::nullopt;
    }
    void put(std::string_view key, std::string_view value) {
        ASSERT_TRUE(storage::set_setting(*state()->store, key, value));
    }
    platform::Reply set(std::string_view key, std::string_view value) {
        return call("main", "settings_set", Json{{"key", key}, {"value", value}}.dump());
    }
    std::filesystem::path entry_file() { return dir / "config" / "autostart" / (std::string(kIdentifier) + ".desktop"); }
};

struct Case {
    const char* key;
    const char* value;
    const char* stored;  // null: refused with `error`
    const char* error_ru;
    const char* error_en;
};

TEST(Settings, EachKindIsNormalisedOrRefusedWithItsLabelInBothLanguages) {
    const Case cases[] = {
        {"daily_goal", " +07 ", "7", nullptr, nullptr},
        {"daily_goal", "-1", nullptr, "дневная цель: нужно целое число", "daily goal: an integer is required"},
        {"daily_goal", "7.5", nullptr, "дневная цель: нужно целое число", "daily goal: an integer is required"},
        {"daily_goal", "", nullptr, "дневная цель: нужно целое число", "daily goal: an integer is required"},
        {"daily_goal", "4294967296", nullptr, "дневная цель: нужно целое число", "daily goal: an integer is required"},
        {"daily_goal", "25", nullptr, "дневная цель: допустимо от 1 до 24", "daily goal: allowed from 1 to 24"},
        {"end_sound", " on ", "on", nullptr, nullptr},
        {"end_sound", "On", nullptr, "end_sound: допустимо on, off", "end_sound: allowed values: on, off"},
        {"overlay_strictness", "x", nullptr, "строгость оверлея: допустимо soft, normal, hard",
         "overlay strictness: allowed values: soft, normal, hard"},
        {"overlay_text", "", "", nullptr, nullptr},
        {"api_url", "https://a.example///", "https://a.example", nullptr, nullptr},
        {"api_url", "http://127.0.0.1:8080/", "http://127.0.0.1:8080", nullptr, nullptr},
        {"api_url", "ftp://a.example", nullptr, "адрес сервера: адрес должен начинаться с http:// или https://",
         "server address: the address must start with http:// or https://"},
        {"api_url", "http://a.example", nullptr, "адрес сервера: адрес должен начинаться с https://",
         "server address: the address must start with https://"},
        {"api_url", "http://localhost.evil.example", nullptr, "адрес сервера: адрес должен начинаться с https://",
         "server address: the address must start with https://"},
        {"work_to_min", "0", nullptr, "рабочее окно: начало должно быть раньше конца",
         "working hours: the start must be before the end"},
        {"work_from_min", "1440", nullptr, "рабочее окно: начало должно быть раньше конца",
         "working hours: the start must be before the end"},
        {"work_from_min", "1439", "1439", nullptr, nullptr},
        {"Language", "en", nullptr, "неизвестная настройка: Language", "unknown setting: Language"},
    };
    for (bool english : {false, true}) {
        SettingsApp t;
        if (english) t.put("language", "en"), t.state()->english = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + "=" + c.value + (english ? " en" : " ru"));
            const auto before = t.get(c.key);
            auto r = t.set(c.key, c.value);
            if (c.stored) {
                EXPECT_TRUE(r.ok) << r.body;
                EXPECT_EQ(t.get(c.key), c.stored);
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.body, english ? c.error_en : c.error_ru);
                EXPECT_EQ(t.get(c.key), before);
            }
        }
    }
}

TEST(Settings, LongTextsAndAddressesAreCutOrRefused) {
    SettingsApp t;
    std::string text;
    for (int i = 0; i < 130; ++i) text += "ж";
    ASSERT_TRUE(t.set("overlay_text", text).ok);
    EXPECT_EQ(core::scalar_count(*t.get("overlay_text")), 120u);
    auto r = t.set("api_url", std::string(201, 'a'));
    EXPECT_EQ(r.body, "адрес сервера: адрес не длиннее 200 символов");
}

TEST(Settings, LanguageSwitchesTheInterfaceAndTellsThePages) {
    SettingsApp t;
    ASSERT_TRUE(t.set("language", " en ").ok);
    EXPECT_EQ(t.get("language"), "en");
    EXPECT_TRUE(t.state()->english);
    EXPECT_TRUE(t.events.has("language", "\"en\""));
}

TEST(Settings, CustomSegmentSitesAreCutToHostsSortedOnce) {
    SettingsApp t;
    core::CustomSegment seg;
    seg.enabled = true;
    seg.name = "  Чтение ";
    seg.blocked_sites = {"https://www.B.example/path?x", "b.example", "a.example"};
    std::string text;
    core::write_custom_segment(text, seg);
    t.put(kProfileChoiceKey, "{}");
    auto r = t.set("custom_segment", text);
    ASSERT_TRUE(r.ok) << r.body;
    auto stored = core::read_custom_segment(*t.get("custom_segment"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Чтение");
    EXPECT_EQ(stored->blocked_sites, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(t.get(kProfileChoiceKey), "null");
    EXPECT_TRUE(t.state()->machine.custom_segment.enabled);
    EXPECT_TRUE(t.events.has("timer:snapshot"));
    EXPECT_EQ(t.set("custom_segment", "{").body, "неверные настройки своего отрезка");
}

TEST(Settings, DurationsAreTestedStoredAndApplied) {
    SettingsApp t;
    auto get = t.call("main", "settings_durations_get");
    EXPECT_EQ(get.body, R"({"focus_secs":1500,"break_short_secs":300,"break_long_secs":900,"long_break_every":4})");
    auto set = [&](uint32_t focus, uint32_t every) {
        Json d{{"focus_secs", focus}, {"break_short_secs", 300}, {"break_long_secs", 900}, {"long_break_every", every}};
        return t.call("main", "settings_durations_set", Json{{"durations", d}}.dump());
    };
    EXPECT_EQ(set(1500, 0).body, "отрезков до длинного отдыха: допустимо от 1 до 12");
    EXPECT_EQ(set(1500, 13).body, "отрезков до длинного отдыха: допустимо от 1 до 12");
    EXPECT_EQ(set(59, 4).body, "фокус: допустимо от 1 до 240 минут");
    EXPECT_FALSE(t.get("focus_secs"));
    ASSERT_TRUE(set(14400, 6).ok);
    EXPECT_EQ(t.get("focus_secs"), "14400");
    EXPECT_EQ(t.get("long_break_every"), "6");
    EXPECT_EQ(t.state()->machine.durations.focus_secs, 14400u);
    EXPECT_TRUE(t.events.has("timer:durations"));
    // A fault at the last write leaves the table and the Machine as before.
    ASSERT_TRUE(t.state()->store->exec(
        "CREATE TRIGGER fail_every BEFORE UPDATE ON settings WHEN NEW.key = 'long_break_every' "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"));
    EXPECT_FALSE(set(1200, 5).ok);
    EXPECT_EQ(t.get("focus_secs"), "14400");
    EXPECT_EQ(t.state()->machine.durations.focus_secs, 14400u);
}

TEST(Settings, EnforcementWritesTheAutostartEntryWithItsKeys) {
    SettingsApp t;
    auto set = [&](uint32_t grace, std::string_view policy, bool autostart) {
        return t.call("main", "settings_enforcement_set",
                      Json{{"graceSecs", grace}, {"unknownUrlPolicy", policy}, {"autostart", autostart}}.dump());
    };
    EXPECT_EQ(set(31, "skip", true).body, "грейс-период не может быть больше 30 секунд");
    EXPECT_FALSE(std::filesystem::exists(t.entry_file()));
    ASSERT_TRUE(set(30, "Block", true).ok);
    auto keys = platform::read_desktop_entry(t.entry_file());
    ASSERT_TRUE(keys);
    EXPECT_EQ((*keys)["Name"], "Лурвен");
    EXPECT_EQ((*keys)["Type"], "Application");
    EXPECT_EQ(t.call("main", "settings_enforcement_get").body,
              R"({"grace_secs":30,"unknown_url_policy":"Block","autostart":true,"debounce_secs":60})");
    // The entry is read again on every get.
    std::filesystem::remove(t.entry_file());
    EXPECT_NE(t.call("main", "settings_enforcement_get").body.find(R"("autostart":false)"), std::string::npos);
    ASSERT_TRUE(set(0, "skip", false).ok);

    // A failing entry rolls the keys back.
    t.faults.write = EACCES;
    auto r = set(5, "block", true);
    EXPECT_EQ(r.body, std::string("не удалось включить автозапуск: ") + std::strerror(EACCES));
    EXPECT_EQ(t.get("grace_secs"), "0");
    EXPECT_EQ(t.get("unknown_url_policy"), "skip");
    t.faults = {};
    ASSERT_TRUE(set(5, "block", true).ok);
    t.faults.remove = EPERM;
    EXPECT_EQ(set(5, "block", false).body, std::string("не удалось выключить автозапуск: ") + std::strerror(EPERM));
    EXPECT_TRUE(std::filesystem::exists(t.entry_file()));
}

TEST(Settings, AFaultAtEachWriteOfAMultiKeyChangeLeavesEverythingAsBefore) {
    // Every key a change writes, one at a time: the table, the entry and the Machine stay.
    for (const char* key : {"focus_secs", "break_short_secs", "break_long_secs", "long_break_every",
                            "workspace_profile_choice"}) {
        SCOPED_TRACE(key);
        SettingsApp t;
        const core::Machine before = t.state()->machine;
        ASSERT_TRUE(t.state()->store->exec(fmt::format(
            "CREATE TEMP TRIGGER f_ins BEFORE INSERT ON settings WHEN NEW.key = '{0}' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"
            "CREATE TEMP TRIGGER f_upd BEFORE UPDATE ON settings WHEN NEW.key = '{0}' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;",
            key)));
        Json d{{"focus_secs", 1200}, {"break_short_secs", 240}, {"break_long_secs", 600}, {"long_break_every", 3}};
        EXPECT_FALSE(t.call("main", "settings_durations_set", Json{{"durations", d}}.dump()).ok);
        for (const char* k : {"focus_secs", "break_short_secs", "break_long_secs", "long_break_every",
                              "workspace_profile_choice"})
            EXPECT_FALSE(t.get(k)) << k;
        EXPECT_EQ(t.state()->machine.durations, before.durations);
        EXPECT_FALSE(t.events.has("timer:durations"));
    }
    for (const char* key : {"grace_secs", "unknown_url_policy", "the entry"}) {
        SCOPED_TRACE(key);
        SettingsApp t;
        if (std::string_view(key) == "the entry") {
            t.faults.write = EIO;
        } else {
            ASSERT_TRUE(t.state()->store->exec(fmt::format(
                "CREATE TEMP TRIGGER f_ins BEFORE INSERT ON settings WHEN NEW.key = '{0}' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"
                "CREATE TEMP TRIGGER f_upd BEFORE UPDATE ON settings WHEN NEW.key = '{0}' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;",
                key)));
        }
        const auto grace = t.get("grace_secs");
        const auto policy = t.get("unknown_url_policy");
        auto r = t.call("main", "settings_enforcement_set",
                        Json{{"graceSecs", 9}, {"unknownUrlPolicy", "block"}, {"autostart", true}}.dump());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(t.get("grace_secs"), grace);
        EXPECT_EQ(t.get("unknown_url_policy"), policy);
        EXPECT_FALSE(std::filesystem::exists(t.entry_file()));
        EXPECT_EQ(t.state()->enforcement.grace_secs, 2u);
        EXPECT_FALSE(t.state()->enforcement.block_unknown);
    }
}

TEST(Settings, StartUpMigratesOldEntryNames) {
    auto dir = orvane::app::testing::temp_dir("autostart");
    platform::AutostartEntry entry(dir, "app.orvane");
    std::ofstream(dir / "Orvane.desktop") << "[Desktop Entry]\nType=Application\nExec=/old/orvane\n";
    migrate_start_with_windows(entry);
    EXPECT_FALSE(std::filesystem::exists(dir / "Orvane.desktop"));
    ASSERT_TRUE(entry.exists());
    auto keys = platform::read_desktop_entry(entry.file());
    EXPECT_EQ(platform::split_exec((*keys)["Exec"])->at(0), std::filesystem::read_symlink("/proc/self/exe").string());
    // With the current entry present, only the old one goes.
    std::ofstream(entry.file()) << "[Desktop Entry]\nExec=/elsewhere\n";
    std::ofstream(dir / "amber-desk.desktop") << "[Desktop Entry]\nExec=/old\n";
    migrate_start_with_windows(entry);
    EXPECT_FALSE(std::filesystem::exists(dir / "amber-desk.desktop"));
    EXPECT_EQ((*platform::read_desktop_entry(entry.file()))["Exec"], "/elsewhere");
    std::filesystem::remove_all(dir);
}

TEST(SettingsTimerProfilesStored, RefreshMachineSettingsFollowsTheStoredChoice) {
    SettingsApp t;
    core::TimerProfile p;
    p.id = "deep";
    p.name = "Глубокая";
    p.durations.focus_secs = 3000;
    std::string text;
    core::write_timer_profile(text, p);
    t.put(kProfileChoiceKey, text);
    auto s = t.state();
    refresh_machine_settings(*s, t.clock.now_utc());
    ASSERT_TRUE(s->machine.timer_profile);
    EXPECT_EQ(s->machine.durations.focus_secs, 3000u);
    ASSERT_TRUE(storage::set_setting(*s->store, kProfileChoiceKey, "null"));
    ASSERT_TRUE(storage::set_setting(*s->store, "focus_secs", "1200"));
    refresh_machine_settings(*s, t.clock.now_utc());
    EXPECT_FALSE(s->machine.timer_profile);
    EXPECT_EQ(s->machine.durations.focus_secs, 1200u);
}

TEST(SettingsTimerProfilesStored, ABadStoredProfileIsLeftOutOfTheList) {
    SettingsApp t;
    core::TimerProfile a, b;
    a.id = "a", a.name = "Б", a.position = 1;
    b.id = "b", b.name = "А", b.position = 1;
    std::string ta, tb;
    core::write_timer_profile(ta, a);
    core::write_timer_profile(tb, b);
    t.put("workspace_profile_a", ta);
    t.put("workspace_profile_b", tb);
    t.put("workspace_profile_c", ta);  // misfiled
    t.put("workspace_profile_d", "{");
    auto list = list_saved_profiles(*t.state()->store);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "b");
}

}  // namespace

namespace {

TEST(SettingsProfileCommands, NamePictureAndTheDatabaseFacts) {
    SettingsApp t;
    std::string long_name(41, 'x');
    EXPECT_EQ(t.call("main", "profile_set_name", Json{{"name", long_name}}.dump()).body, "имя длиннее 40 символов");
    ASSERT_TRUE(t.call("main", "profile_set_name", Json{{"name", "  Аня "}}.dump()).ok);
    const struct {
        std::string avatar;
        const char* error;
    } avatars[] = {
        {"data:image/gif;base64,AAAA", "аватар: нужен PNG или JPEG"},
        {"data:image/png;base64," + std::string(409600, 'A'), "аватар: не больше 400 КБ"},
        {"data:image/png;base64,", "аватар: пустая картинка"},
        {"data:image/jpeg;base64,AA AA", "аватар: испорченная картинка"},
    };
    for (const auto& a : avatars)
        EXPECT_EQ(t.call("main", "profile_set_avatar", Json{{"avatar", a.avatar}}.dump()).body, a.error);
    ASSERT_TRUE(t.call("main", "profile_set_avatar", Json{{"avatar", "data:image/png;base64,iVBO+/=="}}.dump()).ok);
    EXPECT_EQ(t.get("portrait"), "own");
    auto info = Json::parse(t.call("main", "profile_get").body);
    EXPECT_EQ(info["name"], "Аня");
    EXPECT_EQ(info["avatar"], "data:image/png;base64,iVBO+/==");
    EXPECT_EQ(info["db_path"], (t.dir / "app.orvane" / "guest.db").string());
    EXPECT_GT(info["db_bytes"].get<uint64_t>(), 0u);
    EXPECT_GT(info["schema_version"].get<uint32_t>(), 0u);
    auto own = t.state()->store->query_value<int64_t>(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    EXPECT_LT(info["tables"].get<int64_t>(), **own);  // the shadow tables are not counted
    // A synced picture that fails the test reads as none.
    t.put("profile_avatar", "javascript:alert(1)");
    EXPECT_TRUE(Json::parse(t.call("main", "profile_get").body)["avatar"].is_null());
}

TEST(SettingsProfileCommands, ExportWritesACopyAndRefusesASecondInTheSameSecond) {
    SettingsApp t;
    auto r = t.call("main", "profile_export_db");
    ASSERT_TRUE(r.ok) << r.body;
    const std::string path = Json::parse(r.body);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(t.get("db_exported_at"));
    // Within the same second the copy exists already: SQLite's refusal is the answer's tail.
    auto again = t.call("main", "profile_export_db");
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.body.starts_with("не удалось выгрузить копию: ")) << again.body;
}

// The disk fills up during the copy: the answer is the refusal, and no copy, whole or cut, is
// left in the data folder.
TEST(SettingsProfileCommands, AnExportTheDiskCutsShortLeavesNoFile) {
    SettingsApp t;
    platform::Reply r;
    {
        orvane::app::testing::FileSizeLimit full(8192);
        r = t.call("main", "profile_export_db");
    }
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.starts_with("не удалось выгрузить копию: ")) << r.body;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(t.dir / "app.orvane")) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("orvane-") || name.starts_with(".")) left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(t.get("db_exported_at"));
    EXPECT_TRUE(t.call("main", "profile_export_db").ok);
}

}  // namespace

namespace {

struct ProfileForm : SettingsApp {
    platform::Reply act(const Json& args) { return call_command(*app, "timer_profiles_action", args); }
    Json listed() { return answer_json(act({{"action", "list"}}), "list"); }
};

Json profile(const char* id, uint32_t focus) {
    core::TimerProfile p;
    p.id = id;
    p.name = " Глубокая ";
    p.durations.focus_secs = focus;
    p.custom_segment.blocked_sites = {"https://News.example:8080/a"};
    std::string text;
    core::write_timer_profile(text, p);
    return Json::parse(text);
}

TEST(SettingsTimerProfiles, AFormsLifeUnderBothGuards) {
    ProfileForm t;
    Json list = t.listed();
    EXPECT_EQ(list["generation"], 0);
    EXPECT_TRUE(list["requested"].is_null());
    EXPECT_EQ(list["current"]["id"], "custom");
    const Json guard{{"generation", list["generation"]}, {"scope", list["scope"]}};
    auto with = [&](Json extra) {
        Json a = guard;
        a.update(extra);
        return t.act(a);
    };
    // The account guard: no generation or scope, a stale scope.
    EXPECT_EQ(t.act({{"action", "save"}, {"value", profile("deep", 3000)}}).body, "Аккаунт сменился. Откройте форму заново.");
    EXPECT_EQ(t.act({{"action", "nope"}, {"generation", 0}, {"scope", "1"}}).body, "Аккаунт сменился. Откройте форму заново.");
    EXPECT_EQ(with({{"action", "nope"}}).body, "missing timer profile");
    EXPECT_EQ(with({{"action", "nope"}, {"value", profile("deep", 3000)}}).body, "unknown timer profile action");
    // An unknown member of the argument is refused before the body runs.
    Json odd = profile("deep", 3000);
    odd["colour"] = "red";
    EXPECT_FALSE(with({{"action", "save"}, {"value", odd}}).ok);

    // The revision guard: a new profile saves without `expected`, then needs its revision.
    EXPECT_EQ(with({{"action", "save"}, {"value", profile("deep", 3000)}, {"expected", "x"}}).body,
              "Профиль изменился. Откройте его заново.");
    auto saved = with({{"action", "save"}, {"value", profile("deep", 3000)}});
    ASSERT_TRUE(saved.ok) << saved.body;
    Json stored = Json::parse(saved.body)["profile"];
    EXPECT_EQ(stored["name"], "Глубокая");
    EXPECT_EQ(stored["custom_segment"]["blocked_sites"], Json::array({"news.example"}));
    const std::string rev = stored["revision"];
    EXPECT_EQ(rev.size(), std::string("2026-01-01T00:00:00.000000000Z").size());
    EXPECT_EQ(with({{"action", "save"}, {"value", profile("deep", 3000)}}).body, "Профиль изменился. Откройте его заново.");

    // "select" answers the stored profile, not the page's edit.
    auto sel = with({{"action", "select"}, {"value", profile("deep", 9000)}, {"expected", rev}});
    ASSERT_TRUE(sel.ok) << sel.body;
    EXPECT_EQ(Json::parse(sel.body)["profile"]["durations"]["focus_secs"], 3000);
    EXPECT_EQ(t.state()->machine.durations.focus_secs, 3000u);
    EXPECT_FALSE(t.get("focus_secs"));  // only "current-mode" writes the global keys
    EXPECT_EQ(t.listed()["requested"]["id"], "deep");

    // Deleting the chosen profile chooses the built-in one.
    auto del = with({{"action", "delete"}, {"value", profile("deep", 3000)}, {"expected", rev}});
    ASSERT_TRUE(del.ok) << del.body;
    EXPECT_EQ(Json::parse(del.body)["profile"]["deleted"], true);
    list = t.listed();
    EXPECT_TRUE(list["items"].empty());
    EXPECT_EQ(list["requested"]["id"], "custom");
    EXPECT_EQ(t.state()->machine.timer_profile->id, "custom");
}

TEST(SettingsTimerProfiles, AnUnknownMemberAtAnyDepthIsRefusedAndNothingIsSaved) {
    ProfileForm t;
    Json list = t.listed();
    Json windows = Json::parse(R"({"grace_secs":2,"unknown_url_policy":"skip","focus_sites":[],"focus_apps":[],
                                   "break_sites":[],"break_apps":[]})");
    struct Case {
        std::vector<std::string> at;
        std::string says;
    };
    for (const Case& c : {Case{{}, "unknown field `colour` of record TimerProfile"},
                          Case{{"durations"}, "unknown field `colour` of record Durations"},
                          Case{{"custom_segment"}, "unknown field `colour` of record CustomSegment"},
                          Case{{"windows"}, "unknown field `colour` of record WindowsProfileAccess"}}) {
        Json value = profile("deep", 3000);
        value["windows"] = windows;
        Json* into = &value;
        for (const auto& k : c.at) into = &(*into)[k];
        (*into)["colour"] = "red";
        auto r = t.act({{"action", "save"}, {"value", value}, {"generation", 0}, {"scope", list["scope"]}});
        EXPECT_FALSE(r.ok) << c.says;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    }
    EXPECT_TRUE(t.listed()["items"].empty());
}

TEST(SettingsTimerProfiles, CurrentModeWritesTheGlobalKeysInTheChoicesTransaction) {
    ProfileForm t;
    Json list = t.listed();
    const Json guard{{"generation", 0}, {"scope", list["scope"]}};
    Json a = guard;
    a.update({{"action", "save"}, {"value", profile("current-mode", 2400)}});
    auto saved = t.act(a);
    ASSERT_TRUE(saved.ok) << saved.body;
    const std::string rev = Json::parse(saved.body)["profile"]["revision"];
    // A fault at the last global key: neither the keys nor the choice stay written.
    ASSERT_TRUE(t.state()->store->exec(
        "CREATE TRIGGER fail_seg BEFORE INSERT ON settings WHEN NEW.key = 'custom_segment' "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"));
    Json s = guard;
    s.update({{"action", "select"}, {"value", profile("current-mode", 2400)}, {"expected", rev}});
    EXPECT_FALSE(t.act(s).ok);
    EXPECT_FALSE(t.get("focus_secs"));
    EXPECT_FALSE(t.get(kProfileChoiceKey));
    ASSERT_TRUE(t.state()->store->exec("DROP TRIGGER fail_seg"));
    ASSERT_TRUE(t.act(s).ok);
    EXPECT_EQ(t.get("focus_secs"), "2400");
    EXPECT_EQ(t.get("workspace_current_autostart_focus"), "off");
}

// A fault when the timer's state is stored: a choice (select, delete of the chosen profile,
// custom) keeps nothing of itself, neither in the store nor in the Machine.
TEST(SettingsTimerProfiles, AChoiceWhoseMachineIsNotStoredKeepsNothing) {
    for (const char* action : {"select", "delete", "custom"}) {
        SCOPED_TRACE(action);
        ProfileForm t;
        const Json guard{{"generation", 0}, {"scope", t.listed()["scope"]}};
        auto with = [&](Json extra) {
            Json a = guard;
            a.update(extra);
            return t.act(a);
        };
        auto saved = with({{"action", "save"}, {"value", profile("deep", 3000)}});
        ASSERT_TRUE(saved.ok) << saved.body;
        std::string rev = Json::parse(saved.body)["profile"]["revision"];
        if (std::string_view(action) == "delete") {
            auto chosen = with({{"action", "select"}, {"value", profile("deep", 3000)}, {"expected", rev}});
            ASSERT_TRUE(chosen.ok) << chosen.body;
        }
        const core::Machine before = t.state()->machine;
        const auto choice = t.get(kProfileChoiceKey);
        const auto stored = t.get("workspace_profile_deep");
        ASSERT_TRUE(t.state()->store->exec(
            "CREATE TEMP TRIGGER f_ins BEFORE INSERT ON settings WHEN NEW.key = 'machine_state' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"
            "CREATE TEMP TRIGGER f_upd BEFORE UPDATE ON settings WHEN NEW.key = 'machine_state' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"));
        const size_t events_before = t.events.seen.size();
        auto r = with({{"action", action}, {"value", profile("deep", 3000)}, {"expected", rev}});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.body.find("disk on fire"), std::string::npos) << r.body;
        EXPECT_EQ(t.get(kProfileChoiceKey), choice);
        EXPECT_EQ(t.get("workspace_profile_deep"), stored);
        EXPECT_EQ(t.state()->machine, before);
        EXPECT_EQ(t.events.seen.size(), events_before);
        // Mended, the same choice goes through and is in force.
        ASSERT_TRUE(t.state()->store->exec("DROP TRIGGER temp.f_ins; DROP TRIGGER temp.f_upd;"));
        auto again = with({{"action", action}, {"value", profile("deep", 3000)}, {"expected", rev}});
        ASSERT_TRUE(again.ok) << again.body;
        EXPECT_EQ(t.state()->machine.timer_profile->id, std::string_view(action) == "select" ? "deep" : "custom");
    }
}

bool take_sync_wake() {
    auto lock = sync_signal_lock();
    return take_sync_wake_locked();
}

// A profile chosen on another device of the shared session: stored with the Machine, the sync
// worker woken; a failed reload of the rules after the commit is answered, the choice kept.
TEST(SettingsTimerProfiles, AnAdoptedProfileWakesSyncAndAnswersAFailedRulesReload) {
    SettingsApp t;
    core::TimerProfile p;
    p.id = "deep";
    p.name = "Глубокая";
    p.durations.focus_secs = 3000;
    (void)take_sync_wake();
    {
        auto s = t.state();
        ASSERT_TRUE(adopt_timer_profile(*s, p, t.clock.now_utc()));
        EXPECT_EQ(s->machine.timer_profile->id, "deep");
    }
    EXPECT_TRUE(take_sync_wake());
    EXPECT_NE(t.get("machine_state")->find("\"deep\""), std::string::npos);

    p.id = "light";
    p.durations.focus_secs = 1200;
    ASSERT_TRUE(t.state()->store->exec("ALTER TABLE rules RENAME TO rules_away"));
    {
        auto s = t.state();
        auto r = adopt_timer_profile(*s, p, t.clock.now_utc());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("rules"), std::string::npos) << r.error();
        EXPECT_EQ(s->machine.timer_profile->id, "light");
        EXPECT_EQ(s->machine.durations.focus_secs, 1200u);
    }
    EXPECT_NE(t.get(kProfileChoiceKey)->find("\"light\""), std::string::npos);
}

}  // namespace
