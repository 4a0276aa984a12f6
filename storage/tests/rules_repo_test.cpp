#include "storage/rules_repo.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/rules.hpp"
#include "storage/tests/repo_fixture.hpp"

using namespace orvane::storage;
using namespace orvane::storage::testing;
using orvane::core::ActivityTarget;
using orvane::core::TargetKind;

namespace {

struct RulesTest : RepoTest {
    const orvane::core::UtcTime now = at("2024-03-10T10:00:00Z");
    void start_up() {
        ok(seed_builtin_rules(store, now));
        ok(seed_starter_rules(store, now));
    }
    static std::vector<std::string> patterns(const std::vector<StoredRule>& rules) {
        std::vector<std::string> out;
        for (const auto& r : rules) out.push_back(r.kind + ":" + r.pattern);
        return out;
    }
};

}  // namespace

TEST_F(RulesTest, StartUpListsUserRowsByKindAndPatternThenBuiltInRows) {
    ok(seed_builtin_rules(store, now));
    auto builtin = ok(list_focus_rules(store));
    ASSERT_EQ(builtin.size(), kBuiltinRulePatterns.size());
    EXPECT_TRUE(std::all_of(builtin.begin(), builtin.end(), [](auto& r) { return r.is_builtin && r.kind == "app"; }));
    EXPECT_EQ(patterns(ok(list_break_rules(store))), patterns(builtin));

    ok(seed_starter_rules(store, now));
    ok(seed_builtin_rules(store, now));  // every start: nothing doubles
    auto focus = ok(list_focus_rules(store));
    const auto n = static_cast<std::ptrdiff_t>(kBuiltinRulePatterns.size());
    ASSERT_EQ(focus.size(), kBuiltinRulePatterns.size() + kStarterPrograms.size() + kStarterSites.size());
    std::vector<std::string> user(focus.size() - kBuiltinRulePatterns.size());
    std::transform(focus.begin(), focus.end() - n, user.begin(), [](auto& r) { return r.kind + ":" + r.pattern; });
    EXPECT_TRUE(std::is_sorted(user.begin(), user.end())) << "byte order of kind, then pattern";
    EXPECT_EQ(user.front(), "app:alacritty");
    EXPECT_EQ(user.back(), "site:webkitgtk.org");
    EXPECT_EQ(patterns(ok(list_break_rules(store))), patterns(builtin));
    // Starter sites are bare lower-case hosts, in the form the rules compare.
    for (std::string_view site : kStarterSites) EXPECT_EQ(orvane::core::rule_host(site), site);
}

TEST_F(RulesTest, StarterListIsSeededOncePerDatabaseEvenWithAnEmptyMark) {
    ok(set_setting(store, "starter_rules_seeded", ""));
    ok(seed_starter_rules(store, now));
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules"), 0);

    ok(store.execute("DELETE FROM settings WHERE key = 'starter_rules_seeded'"));
    ok(seed_starter_rules(store, now));
    const int64_t notion = *ok(store.query_value<int64_t>("SELECT id FROM rules WHERE pattern = 'notion'"));
    EXPECT_EQ(ok(delete_focus_rule(store, notion)), 1);
    ok(seed_starter_rules(store, now));
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules"), int64_t(kStarterPrograms.size() + kStarterSites.size()) - 1);
    EXPECT_EQ(ok(get_setting(store, "starter_rules_seeded")), "1");
}

TEST_F(RulesTest, FailedStarterSeedingIsRetriedWithoutDoubles) {
    ok(store.exec("CREATE TRIGGER no_sites BEFORE INSERT ON rules WHEN NEW.kind = 'site' BEGIN SELECT RAISE(ABORT, 'x'); END"));
    EXPECT_FALSE(seed_starter_rules(store, now));
    EXPECT_EQ(ok(get_setting(store, "starter_rules_seeded")), std::nullopt);
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules"), int64_t(kStarterPrograms.size()));
    ok(store.exec("DROP TRIGGER no_sites"));
    ok(seed_starter_rules(store, now));
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules"), int64_t(kStarterPrograms.size() + kStarterSites.size()));
}

TEST_F(RulesTest, AddTrimsAndAnswersTheExistingRow) {
    start_up();
    const int64_t notion = *ok(store.query_value<int64_t>("SELECT id FROM rules WHERE kind = 'app' AND pattern = 'notion'"));
    EXPECT_EQ(ok(add_rule(store, "app", "\u00a0 notion \t", now)), notion);
    const int64_t upper = ok(add_rule(store, "app", "Notion", now));
    EXPECT_NE(upper, notion);
    // A built-in pattern added by the user stays built in.
    const int64_t explorer = ok(add_rule(store, "app", "explorer", now));
    EXPECT_EQ(*ok(store.query_value<int64_t>("SELECT is_builtin FROM rules WHERE id = ?1", explorer)), 1);
    const int64_t brk = ok(add_break_rule(store, "site", "news.test", now));
    EXPECT_EQ(*ok(store.query_value<std::string>("SELECT kind FROM rules WHERE id = ?1", brk)), "break_site");
    auto breaks = ok(list_break_rules(store));
    EXPECT_EQ(breaks.front(), (StoredRule{brk, "site", "news.test", false}));
}

TEST_F(RulesTest, DeleteTouchesOnlyUserRowsOfItsList) {
    start_up();
    const int64_t brk = ok(add_break_rule(store, "app", "player", now));
    const int64_t explorer = *ok(store.query_value<int64_t>("SELECT id FROM rules WHERE pattern = 'explorer'"));
    const int64_t code = *ok(store.query_value<int64_t>("SELECT id FROM rules WHERE pattern = 'code'"));
    struct Case {
        Result<int64_t> (*remove)(Store&, int64_t);
        int64_t id;
        int64_t deleted;
    };
    for (const Case& c : {Case{delete_focus_rule, explorer, 0}, Case{delete_break_rule, explorer, 0},
                          Case{delete_focus_rule, brk, 0}, Case{delete_break_rule, code, 0},
                          Case{delete_focus_rule, 999999, 0}, Case{delete_break_rule, brk, 1},
                          Case{delete_focus_rule, code, 1}})
        EXPECT_EQ(ok(c.remove(store, c.id)), c.deleted) << c.id;
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules"),
              int64_t(kBuiltinRulePatterns.size() + kStarterPrograms.size() + kStarterSites.size()) - 1);
}

TEST_F(RulesTest, LoadedSetsSeparateFocusAndBreakLists) {
    ok(seed_builtin_rules(store, now));
    ok(add_rule(store, "site", "docs.test", now));
    ok(add_rule(store, "app", "Editor.exe", now));
    ok(add_break_rule(store, "site", "news.test", now));
    ok(add_break_rule(store, "app", "/usr/bin/player", now));
    auto set = ok(load_rule_sets(store));
    EXPECT_EQ(set.site_hosts, std::vector<std::string>{"docs.test"});
    ASSERT_TRUE(set.break_set);
    EXPECT_EQ(set.break_set->site_hosts, std::vector<std::string>{"news.test"});
    EXPECT_EQ(set.break_set->app_paths, std::vector<std::string>{"/usr/bin/player"});
    // Built-in rows are in both lists.
    EXPECT_EQ(std::count(set.app_names.begin(), set.app_names.end(), "explorer"), 1);
    EXPECT_EQ(std::count(set.break_set->app_names.begin(), set.break_set->app_names.end(), "explorer"), 1);
    const ActivityTarget news{TargetKind::site, "news.test"};
    EXPECT_FALSE(orvane::core::match_target(set, news, now, false));
    EXPECT_TRUE(orvane::core::match_target(set, news, now, true));
    EXPECT_TRUE(orvane::core::match_target(set, ActivityTarget{TargetKind::app, "/opt/EDITOR.EXE"}, now, false));
}

// What each common Linux desktop's own terminal and editor run as; a fresh profile allows them.
TEST_F(RulesTest, StarterListAllowsEachDesktopsTerminalAndEditor) {
    ok(seed_starter_rules(store, now));
    auto set = ok(load_rule_sets(store));
    struct Desktop {
        const char* name;
        std::vector<const char*> programs;
    };
    const std::vector<Desktop> desktops = {
        {"GNOME", {"/usr/libexec/gnome-terminal-server", "/usr/bin/kgx", "/usr/bin/ptyxis", "/usr/bin/gnome-text-editor",
                   "/usr/bin/gedit"}},
        {"KDE Plasma", {"/usr/bin/konsole", "/usr/bin/kate", "/usr/bin/kwrite"}},
        {"Xfce", {"/usr/bin/xfce4-terminal", "/usr/bin/mousepad"}},
        {"Cinnamon/MATE", {"/usr/bin/mate-terminal", "/usr/bin/pluma", "/usr/bin/xed"}},
        {"any", {"/usr/bin/code", "/usr/share/code/code", "/usr/bin/nvim", "/usr/bin/kitty", "/usr/bin/bash"}},
    };
    for (const auto& d : desktops)
        for (const char* path : d.programs)
            EXPECT_TRUE(orvane::core::match_target(set, {orvane::core::TargetKind::app, path}, now, false))
                << d.name << ": " << path;
    // The Windows names stay.
    for (std::string_view name : {"windowsterminal", "notepad++", "code - insiders", "idea64"})
        EXPECT_NE(std::find(kStarterPrograms.begin(), kStarterPrograms.end(), name), kStarterPrograms.end()) << name;
}

// A profile seeded before the Linux names were added keeps its rows as they are.
TEST_F(RulesTest, AnEarlierSeededProfileGetsNoNewStarterRows) {
    ok(add_rule(store, "app", "code", now));
    ok(set_setting(store, "starter_rules_seeded", "1"));
    ok(seed_builtin_rules(store, now));
    ok(seed_starter_rules(store, now));
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules WHERE is_builtin = 0"), 1);
    EXPECT_EQ(count_rows("SELECT count(*) FROM rules WHERE pattern = 'konsole'"), 0);
}

// The stored built-in rows keep their 16 Windows names; the Linux names are always allowed by the
// rules themselves, so an existing profile's rows stay as they are.
TEST_F(RulesTest, BuiltInRowsStayTheSixteenAndAreAllAlwaysAllowed) {
    EXPECT_EQ(kBuiltinRulePatterns.size(), 16u);
    for (std::string_view p : kBuiltinRulePatterns) EXPECT_TRUE(orvane::core::is_always_allowed_stem(p)) << p;
}
