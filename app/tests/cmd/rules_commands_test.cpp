// The rule, application and usage commands through the dispatcher, over a fresh profile database.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/tests/support/call_command.hpp"
#include "app/tests/support/test_app.hpp"
#include "storage/activity_repo.hpp"
#include "storage/icons_repo.hpp"
#include "storage/rules_repo.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

using testing::TestApp;

struct CmdRulesCommands : ::testing::Test {
    TestApp t{true};
    Json ok(const std::string& command, const Json& args = Json::object()) {
        return testing::answer_json(*t.app, command, args);
    }
    std::string err(const std::string& command, const Json& args = Json::object()) {
        return testing::refusal_text(*t.app, command, args);
    }
    // An async call: its answer comes from the pool.
    platform::Reply async_call(const std::string& command, const Json& args = Json::object()) {
        return testing::call_command(*t.app, command, args);
    }
    void english() {
        StateGuard state = lock_state(*t.app->state());
        state->english = true;
        t.app->set_english(true);
    }
    template <class F>
    auto with_store(F f) {
        StateGuard state = lock_state(*t.app->state());
        return f(*state->store);
    }
};

TEST_F(CmdRulesCommands, AddChecksKindThenPatternThenScope) {
    EXPECT_EQ(err("rules_add", {{"kind", "App"}, {"pattern", ""}, {"scope", "nope"}}), "вид правила должен быть site или app");
    EXPECT_EQ(err("rules_add", {{"kind", "url"}, {"pattern", "x"}}), "вид правила должен быть site или app");
    EXPECT_EQ(err("rules_add", {{"kind", "site"}, {"pattern", " \u00a0\u2003 "}, {"scope", "nope"}}),
              "правило не может быть пустым");
    EXPECT_EQ(err("rules_add", {{"kind", "site"}, {"pattern", "example.org"}, {"scope", "Focus"}}),
              "белый список должен быть для фокуса или отдыха");
    EXPECT_EQ(err("rules_add", {{"kind", "site"}, {"pattern", "  not a host  "}}),
              "«not a host» не похоже на адрес сайта — укажите хост, например youtube.com");
    english();
    EXPECT_EQ(err("rules_add", {{"kind", "site"}, {"pattern", "nohost"}}),
              "“nohost” doesn't look like a site address — enter a host, e.g. youtube.com");
    EXPECT_EQ(err("rules_list", {{"scope", "breaks"}}), "the allowlist must be for focus or for breaks");
}

TEST_F(CmdRulesCommands, SitesAreStoredAsHostsAndAddedOnceAndEnforcedAtOnce) {
    const Json id = ok("rules_add", {{"kind", "site"}, {"pattern", "  HTTPS://News.Example.ORG:8443/a/b?c "}});
    ASSERT_TRUE(id.is_number_integer());
    EXPECT_EQ(ok("rules_add", {{"kind", "site"}, {"pattern", "news.example.org"}, {"scope", nullptr}}), id);
    const Json list = ok("rules_list", {{"scope", "focus"}});
    bool found = false;
    for (const Json& r : list)
        if (r["id"] == id) {
            found = true;
            EXPECT_EQ(r.dump(), Json({{"id", id}, {"kind", "site"}, {"pattern", "news.example.org"}, {"is_builtin", false},
                                      {"shown", "news.example.org"}}).dump());
        }
    EXPECT_TRUE(found);
    StateGuard state = lock_state(*t.app->state());
    EXPECT_TRUE(core::match_target(state->rules, {core::TargetKind::site, "news.example.org"}, t.clock.now_utc(), false));
}

TEST_F(CmdRulesCommands, ScopesAreSeparateAndBuiltInRulesStay) {
    const Json focus = ok("rules_add", {{"kind", "app"}, {"pattern", "/usr/bin/Tool"}});
    const Json brk = ok("rules_add", {{"kind", "app"}, {"pattern", "/usr/bin/Tool"}, {"scope", "break"}});
    EXPECT_NE(focus, brk);
    EXPECT_EQ(ok("rules_remove", {{"id", focus}, {"scope", "break"}}), Json(nullptr));
    const Json idn = ok("rules_add", {{"kind", "site"}, {"pattern", "xn--e1afmkfd.xn--p1ai"}, {"scope", "break"}});
    const Json breaks = ok("rules_list", {{"scope", "break"}});
    int64_t builtin_id = 0;
    bool saw_focus = false, saw_idn = false;
    for (const Json& r : breaks) {
        if (r["is_builtin"] == true && builtin_id == 0) builtin_id = r["id"];
        if (r["id"] == focus) saw_focus = true;
        if (r["id"] == idn) {
            saw_idn = true;
            EXPECT_EQ(r["shown"], "пример.рф");
        }
        if (r["kind"] == "app") {
            EXPECT_EQ(r["shown"], r["pattern"]);
        }
    }
    EXPECT_FALSE(saw_focus);
    EXPECT_TRUE(saw_idn);
    ASSERT_NE(builtin_id, 0);
    EXPECT_EQ(ok("rules_remove", {{"id", builtin_id}}), Json(nullptr));
    EXPECT_EQ(ok("rules_remove", {{"id", builtin_id}, {"scope", "break"}}), Json(nullptr));
    const Json focus_list = ok("rules_list");
    EXPECT_TRUE(std::ranges::any_of(focus_list, [&](const Json& r) { return r["id"] == builtin_id; }));
    EXPECT_TRUE(std::ranges::any_of(focus_list, [&](const Json& r) { return r["id"] == focus; }));
    EXPECT_EQ(ok("rules_remove", {{"id", focus}}), Json(nullptr));
    EXPECT_FALSE(std::ranges::any_of(ok("rules_list"), [&](const Json& r) { return r["id"] == focus; }));
}

TEST_F(CmdRulesCommands, IconsAreCachedByStemAndKeyedByPattern) {
    const auto exe = t.dir / "bin" / "MyTool";
    std::filesystem::create_directories(exe.parent_path());
    std::ofstream(exe) << "x";
    ok("rules_add", {{"kind", "app"}, {"pattern", exe.string()}});
    ok("rules_add", {{"kind", "app"}, {"pattern", exe.string()}, {"scope", "break"}});
    ok("rules_add", {{"kind", "app"}, {"pattern", "neverseen"}});
    // A bare name known from the activity resolves through it.
    with_store([&](storage::Store& s) {
        core::ActivityInterval i;
        i.exe_path = exe.string();
        i.app_name = "seenname";
        i.started_at = t.clock.now_utc();
        i.ended_at = core::add_secs(i.started_at, 5);
        ASSERT_TRUE(storage::insert_activity_interval(s, i));
    });
    ok("rules_add", {{"kind", "app"}, {"pattern", "SeenName"}});

    const Json icons = ok("rules_icons");
    ASSERT_TRUE(icons.is_object());
    ASSERT_TRUE(icons.contains(exe.string()));
    EXPECT_TRUE(icons[exe.string()].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_TRUE(icons.contains("SeenName"));
    EXPECT_FALSE(icons.contains("neverseen"));
    const int extractions = t.icons.extractions.load();
    EXPECT_EQ(extractions, 2);  // the path once for both scopes, the seen name once
    with_store([&](storage::Store& s) {
        auto none = storage::get_app_icon(s, "neverseen");
        ASSERT_TRUE(none && *none);
        EXPECT_FALSE((*none)->png);
    });
    EXPECT_EQ(ok("rules_icons"), icons);
    EXPECT_EQ(t.icons.extractions.load(), extractions);
}

TEST_F(CmdRulesCommands, DistractingListIsCheckedWholeAndStoredCompact) {
    EXPECT_EQ(ok("apps_distracting_set", {{"packages", {"com.example.app", " com.example.app ", "org.x_y", "/usr/bin/tool"}}}),
              Json(nullptr));
    auto stored = [&] { return with_store([](storage::Store& s) { return *storage::get_setting(s, "distracting_apps"); }); };
    EXPECT_EQ(stored(), R"(["com.example.app","org.x_y","/usr/bin/tool"])");
    EXPECT_EQ(err("apps_distracting_set", {{"packages", {"ok.one", "bad-name"}}}), "не похоже на имя пакета: bad-name");
    EXPECT_EQ(err("apps_distracting_set", {{"packages", {"  "}}}), "не похоже на имя пакета: ");
    EXPECT_EQ(err("apps_distracting_set", {{"packages", {std::string(201, 'a')}}}),
              "не похоже на имя пакета: " + std::string(201, 'a'));
    EXPECT_EQ(err("apps_distracting_set", {{"packages", {"/usr/bin/a\tb"}}}), "не похоже на имя пакета: /usr/bin/a\tb");
    EXPECT_EQ(stored(), R"(["com.example.app","org.x_y","/usr/bin/tool"])");
    ok("apps_distracting_set", {{"packages", {std::string(200, 'a')}}});
    EXPECT_EQ(stored(), "[\"" + std::string(200, 'a') + "\"]");
    ok("apps_distracting_set", {{"packages", Json::array()}});
    EXPECT_EQ(stored(), "[]");
}

TEST_F(CmdRulesCommands, SeenAppsListRecentUsageThenTheDistractingList) {
    auto empty = async_call("apps_seen");
    ASSERT_TRUE(empty.ok) << empty.body;
    EXPECT_EQ(empty.body, "[]");
    const core::UtcTime now = *core::parse_utc("2026-06-15T12:00:00Z");
    t.clock.set(now);
    with_store([&](storage::Store& s) {
        auto add = [&](std::optional<std::string> name, std::string path, int64_t ago, int64_t secs) {
            core::ActivityInterval i;
            i.exe_path = std::move(path);
            i.app_name = std::move(name);
            i.started_at = core::add_secs(now, -ago);
            i.ended_at = core::add_secs(i.started_at, secs);
            ASSERT_TRUE(storage::insert_activity_interval(s, i));
        };
        add("Editor", "/usr/bin/editor", 60, 100);
        add(std::nullopt, "/opt/noname", 3 * 86400, 50);
        add("Old", "/usr/bin/old", 31 * 86400, 5000);
    });
    ok("apps_distracting_set", {{"packages", {"/opt/noname", "com.phone.app"}}});
    auto seen = async_call("apps_seen");
    ASSERT_TRUE(seen.ok) << seen.body;
    EXPECT_EQ(seen.body,
              R"([{"package":"/usr/bin/editor","label":"Editor","icon":null,"distracting":false,"today_secs":100},)"
              R"({"package":"/opt/noname","label":"/opt/noname","icon":null,"distracting":true,"today_secs":0},)"
              R"({"package":"com.phone.app","label":"com.phone.app","icon":null,"distracting":true,"today_secs":0}])");
    auto usage = async_call("usage_ingest");
    EXPECT_TRUE(usage.ok);
    EXPECT_EQ(usage.body, "0");
}

}  // namespace
}  // namespace orvane::app
