#include <gtest/gtest.h>

#include <limits>

#include "core/rules.hpp"

using namespace orvane::core;

namespace {

using Opt = std::optional<std::string>;

}  // namespace

TEST(Hosts, NormalizeSiteHost) {
    struct Case {
        const char* in;
        Opt out;
    } cases[] = {
        {"  Scheme://Mail.Site.Test:8443/inbox?x#y ", "mail.site.test"},
        {"Scheme://user:pa@ss@Mail.Site.Test:8443/inbox?x#y", "mail.site.test"},
        {"WWW.Site.Test", "site.test"},
        {"www.www.site.test", "site.test"},
        {"\u3000site.test\u00A0", "site.test"},  // Unicode white space is trimmed
        {"localhost:3000", "localhost"},
        {"site.test?q=a/b", "site.test"},
        {"b\u00FCcher.test", "xn--bcher-kva.test"},
        {"B\u00DCCHER\u3002TEST", "xn--bcher-kva.test"},
        {"b\u00FCcher\uFF0Etest", "xn--bcher-kva.test"},
        {"b\u00FCcher\uFF61test", "xn--bcher-kva.test"},
        {"\u0421\u0410\u0419\u0422.\u0420\u0424", "xn--80aswg.xn--p1ai"},  // full Unicode lower-casing
        {"xn--bcher-kva.test", "xn--bcher-kva.test"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"site test", std::nullopt},
        {"site\u2003test.a", std::nullopt},
        {"intranet", std::nullopt},
        {"[::1]:80", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"a..b", std::nullopt},
        {".a.b", std::nullopt},
        {"a.b.", std::nullopt},
        {"www.", std::nullopt},
        {"my_site.test", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_site_host(c.in), c.out) << c.in;
}

TEST(Hosts, CanonicalHostKeepsLengthsAndAceLabels) {
    EXPECT_EQ(canonical_host("XN--BCHER-KVA.Test"), "xn--bcher-kva.test");
    EXPECT_EQ(canonical_host("intranet"), "intranet");
    EXPECT_EQ(canonical_host(std::string(300, 'a') + ".test"), std::string(300, 'a') + ".test");
    EXPECT_EQ(canonical_host("www.www."), std::nullopt);
    EXPECT_EQ(canonical_host("a b.test"), std::nullopt);
    std::string huge_label;
    for (int i = 0; i < 5000; ++i) huge_label += "\u00FC";
    // Label lengths are not limited.
    auto huge = canonical_host(huge_label + ".test");
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->starts_with("xn--")) << *huge;
    EXPECT_EQ(host_to_display(*huge), huge_label + ".test");
}

TEST(Hosts, RuleHost) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"WWW.Site.Test", "site.test"},
        {"WWW.Bad_Host", "www.bad_host"},  // removal of "www." comes before lower-casing
        {" www.Bad_Host ", "bad_host"},
        {"www.www.Bad_Host", "bad_host"},
        {"B\u00DCCHER.test", "xn--bcher-kva.test"},
        {"\u00DC_x", "\u00DC_x"},  // the fallback lower-cases ASCII only
        {"", ""},
        {"www.www.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_host(c.in), c.out) << c.in;
}

TEST(Hosts, HostToDisplay) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"xn--bcher-kva.test", "b\u00FCcher.test"},
        {"xn--80aswg.xn--p1ai", "\u0441\u0430\u0439\u0442.\u0440\u0444"},
        {"xn--ab_c.test", "xn--ab_c.test"},  // does not decode
        {"XN--bcher-kva.test", "XN--bcher-kva.test"},
        {"a..b.", "a..b."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host_to_display(c.in), c.out) << c.in;
}

TEST(ProgramNames, ExeStemLower) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Program Files\\Tool\\Tool.EXE", "tool"},
        {"C:\\Program Files\\Tool\\", "tool"},
        {"C:\\", ""},
        {"C:", ""},
        {"C:Tool.exe", "tool"},
        {"/usr/bin/code", "code"},
        {"/usr/lib/tool.tar.gz", "tool.tar"},
        {"/usr/bin/python3.11", "python3"},
        {"C:/Mixed\\Seps/App.Exe", "app"},
        {"C:\\cfg\\.cfg", ".cfg"},
        {"C:\\x\\app.", "app"},
        {"C:\\x\\..", ""},
        {"C:\\x\\.", "x"},
        {"\\\\server\\share", ""},
        {"\\\\server\\share\\bin\\Prog.exe", "prog"},
        {"\\\\?\\C:\\Prog.exe", "prog"},
        {"/opt/\xFF\xFEname.bin", "\uFFFD\uFFFDname"},
        {"\u00C9DIT.exe", "\u00C9dit"},  // ASCII lower-casing only
        // A bare name, as a Wayland app id names a program, is kept whole.
        {"org.example.App", "org.example.app"},
        {"Tool.exe", "tool"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_stem_lower(c.in), c.out) << c.in;
}

TEST(ProgramNames, OwnAndShellProcesses) {
    EXPECT_TRUE(is_own_process("/usr/bin/orvane-app"));
    EXPECT_TRUE(is_own_process("C:\\Apps\\Lurven.exe"));
    EXPECT_TRUE(is_own_process("/opt/orvane/orvane"));
    EXPECT_FALSE(is_own_process("/usr/bin/orvane-helper"));
    EXPECT_FALSE(is_own_process("orvane-app"));  // what another window may call itself
    EXPECT_FALSE(is_shell_process("C:\\Windows\\explorer.exe", "CabinetWClass"));
    EXPECT_TRUE(is_shell_process("C:\\Windows\\explorer.exe", "Shell_TrayWnd"));
    EXPECT_TRUE(is_shell_process("C:\\Windows\\explorer.exe", ""));
    EXPECT_TRUE(is_shell_process("C:\\Windows\\System32\\LogonUI.exe", "CabinetWClass"));
    EXPECT_FALSE(is_shell_process("C:\\Windows\\System32\\taskmgr.exe", ""));
}

TEST(ProgramNames, TargetDisplayName) {
    struct Case {
        TargetKind kind;
        const char* text;
        const char* out;
    } cases[] = {
        {TargetKind::app, "C:\\Apps\\Editor.Exe", "Editor"},
        {TargetKind::app, "/usr/bin/Code", "Code"},
        {TargetKind::app, "/usr/lib/tool.tar.gz", "tool.tar.gz"},
        {TargetKind::app, "C:\\Apps\\.exe", "C:\\Apps\\.exe"},
        {TargetKind::app, "C:\\Apps\\", "C:\\Apps\\"},
        {TargetKind::app, "Game.EXE", "Game"},
        {TargetKind::site, "xn--bcher-kva.test", "b\u00FCcher.test"},
        {TargetKind::site, "site.test", "site.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(target_display_name({c.kind, c.text}), c.out) << c.text;
}

TEST(ProgramNames, KindNames) {
    EXPECT_EQ(target_kind_name(TargetKind::site), "site");
    EXPECT_EQ(target_kind_from_name("app"), TargetKind::app);
    EXPECT_EQ(target_kind_from_name("App"), std::nullopt);
}

namespace {

using Patterns = std::vector<std::string>;

ActivityTarget site(std::string text) { return {TargetKind::site, std::move(text)}; }
ActivityTarget app(std::string text) { return {TargetKind::app, std::move(text)}; }

constexpr UtcTime kNow{1'767'323'045, 0};

}  // namespace

TEST(RuleSets, CompileNormalisesPatterns) {
    RuleSet set = compile_rules(Patterns{"WWW.Site.Test", "  ", "www.", "B\u00DCCHER.test"},
                                Patterns{" Editor.EXE ", "tool.exe.exe", "C:\\Tools\\Editor.exe", "", ".exe"});
    EXPECT_EQ(set.site_hosts, (Patterns{"site.test", "xn--bcher-kva.test"}));
    EXPECT_EQ(set.app_paths, (Patterns{"c:\\tools\\editor.exe"}));
    EXPECT_EQ(set.app_names, (Patterns{"editor", "tool", ""}));
    EXPECT_FALSE(set.deny);
    EXPECT_FALSE(set.break_set);
    EXPECT_TRUE(compile_rules_enabled(Patterns{}, Patterns{}).deny);
}

TEST(RuleSets, MatchAllowList) {
    RuleSet set = compile_rules(Patterns{"site.test", "WWW.Other.Test"},
                                Patterns{" Editor.EXE ", "C:\\Tools\\Viewer.exe", "tool.exe.exe"});
    struct Case {
        ActivityTarget target;
        bool allowed;
    } cases[] = {
        {site("site.test"), true},
        {site("a.b.site.test"), true},
        {site("othersite.test"), false},
        {site("site.test.other"), false},
        {site("other.test"), true},
        {site("www.other.test"), true},
        {site("test"), false},
        {app("D:\\Any\\Where\\EDITOR.exe"), true},
        {app("/usr/bin/editor"), true},
        {app("C:\\Bin\\tool.exe"), true},
        {app("c:\\tools\\VIEWER.EXE"), true},
        {app("C:/Tools/Viewer.exe"), false},  // separators are not unified
        {app(" c:\\tools\\viewer.exe"), false},  // the target is not trimmed
        {app("C:\\Other\\Viewer.exe"), false},
        {app("C:\\Bin\\editor2.exe"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(match_target(set, c.target, kNow, false), c.allowed) << c.target.text;
}

TEST(RuleSets, AlwaysAllowedProgramsEverywhere) {
    RuleSet empty = compile_rules(Patterns{}, Patterns{});
    RuleSet deny = compile_rules_enabled(Patterns{}, Patterns{"explorer", "taskmgr", "orvane-app"});
    for (const char* path : {"C:\\Windows\\explorer.exe", "C:\\Windows\\System32\\Taskmgr.exe", "/usr/bin/orvane-app",
                             "C:\\Apps\\Lurven.exe", "C:\\Windows\\LockApp.exe"}) {
        EXPECT_TRUE(match_target(empty, app(path), kNow, false)) << path;
        EXPECT_TRUE(match_target(deny, app(path), kNow, false)) << path;
        EXPECT_TRUE(match_target(empty, app(path), kNow, true)) << path << " with no break set";
    }
    EXPECT_EQ(kAlwaysAllowedStems.size(), 63u);
}

// What each common Linux desktop's shell, panel, launcher, lock screen, permission prompt and
// system monitor run as: allowed during focus with no rules at all, and in a deny set.
TEST(RuleSets, EachLinuxDesktopsOwnSurfacesAreAlwaysAllowed) {
    struct Desktop {
        const char* name;
        std::vector<const char*> surfaces;
    };
    const std::vector<Desktop> desktops = {
        {"GNOME", {"/usr/bin/gnome-shell", "/usr/libexec/gnome-screensaver-dialog", "/usr/bin/gnome-system-monitor",
                   "/usr/bin/nautilus", "/usr/libexec/polkit-gnome-authentication-agent-1", "/usr/libexec/gcr-prompter",
                   "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/ibus-ui-gtk3"}},
        {"KDE Plasma", {"/usr/bin/plasmashell", "/usr/bin/kwin_wayland", "/usr/bin/kwin_x11", "/usr/bin/krunner",
                        "/usr/libexec/kscreenlocker_greet", "/usr/bin/plasma-systemmonitor", "/usr/bin/dolphin",
                        "/usr/lib/x86_64-linux-gnu/libexec/polkit-kde-authentication-agent-1", "/usr/bin/sddm-greeter"}},
        {"Xfce", {"/usr/bin/xfce4-panel", "/usr/bin/xfdesktop", "/usr/bin/xfwm4", "/usr/bin/xfce4-appfinder",
                  "/usr/bin/xfce4-screensaver", "/usr/bin/light-locker", "/usr/bin/xfce4-taskmanager", "/usr/bin/thunar",
                  "/usr/libexec/xfce-polkit", "/usr/sbin/lightdm-gtk-greeter"}},
        {"Cinnamon/MATE", {"/usr/bin/cinnamon", "/usr/bin/cinnamon-screensaver", "/usr/bin/nemo", "/usr/bin/mate-panel",
                           "/usr/bin/marco", "/usr/bin/mate-screensaver", "/usr/bin/mate-system-monitor", "/usr/bin/caja",
                           "/usr/libexec/polkit-mate-authentication-agent-1", "/usr/sbin/slick-greeter"}},
    };
    RuleSet empty = compile_rules(Patterns{}, Patterns{});
    RuleSet deny = compile_rules_enabled(Patterns{}, Patterns{"gnome-shell", "plasmashell", "xfce4-panel", "cinnamon"});
    for (const auto& d : desktops) {
        for (const char* path : d.surfaces) {
            EXPECT_TRUE(match_target(empty, app(path), kNow, false)) << d.name << ": " << path;
            EXPECT_TRUE(match_target(deny, app(path), kNow, false)) << d.name << ": " << path;
        }
    }
    // The Windows names stay; an ordinary program is still judged by the rules.
    EXPECT_TRUE(is_always_allowed_stem("explorer"));
    EXPECT_TRUE(is_always_allowed_stem("credentialuibroker"));
    EXPECT_FALSE(match_target(empty, app("/usr/bin/firefox"), kNow, false));
}

TEST(RuleSets, DenyListsAndBreakSets) {
    RuleSet none = compile_rules_enabled(Patterns{}, Patterns{});
    EXPECT_TRUE(match_target(none, site("any.test"), kNow, false));
    EXPECT_TRUE(match_target(none, app("/usr/bin/game"), kNow, false));

    RuleSet deny = compile_rules_enabled(Patterns{"site.test"}, Patterns{"game"});
    EXPECT_FALSE(match_target(deny, site("site.test"), kNow, false));
    EXPECT_FALSE(match_target(deny, site("x.site.test"), kNow, false));
    EXPECT_TRUE(match_target(deny, site("test"), kNow, false));
    EXPECT_FALSE(match_target(deny, app("/opt/Game"), kNow, false));

    RuleSet focus = compile_rules(Patterns{"work.test"}, Patterns{"editor"});
    EXPECT_FALSE(match_target(focus, site("work.test"), kNow, true)) << "no break set installed";
    EXPECT_FALSE(match_target(focus, app("/usr/bin/editor"), kNow, true));
    install_rules(focus, Patterns{"news.test"}, Patterns{"player"});
    EXPECT_TRUE(match_target(focus, site("news.test"), kNow, true));
    EXPECT_FALSE(match_target(focus, site("work.test"), kNow, true));
    EXPECT_TRUE(match_target(focus, app("/usr/bin/player"), kNow, true));
    EXPECT_TRUE(match_target_loose(focus, site("work.test"), kNow));
    EXPECT_FALSE(match_target_loose(focus, site("news.test"), kNow));
    install_rules(focus, Patterns{}, Patterns{});
    EXPECT_FALSE(match_target(focus, site("news.test"), kNow, true)) << "the old break set is dropped";
}

TEST(RuleSets, EmptyNamePatternMatchesOnlyEmptyStems) {
    RuleSet set = compile_rules(Patterns{}, Patterns{".exe"});
    EXPECT_TRUE(match_target(set, app("C:\\Apps\\.."), kNow, false));
    EXPECT_FALSE(match_target(set, app("C:\\Apps\\"), kNow, false)) << "the stem is \"apps\"";
    EXPECT_TRUE(match_target(set, app("C:\\"), kNow, false));
    EXPECT_FALSE(match_target(set, app("C:\\Apps\\x.exe"), kNow, false));
}

TEST(TimedPasses, GrantExtendAndCap) {
    RuleSet set = compile_rules(Patterns{}, Patterns{});
    UtcTime hour = add_secs(kNow, 3600);
    EXPECT_EQ(grant_timed_pass(set, site("site.test"), 600, kNow, hour), 600);
    EXPECT_EQ(pass_end_for(set, site("site.test"), kNow), add_secs(kNow, 600));
    // A second grant extends the running pass from its end, in place of the old entry.
    EXPECT_EQ(grant_timed_pass(set, site("WWW.Site.Test"), 600, add_secs(kNow, 10), hour), 600);
    ASSERT_EQ(set.passes.size(), 1u);
    EXPECT_EQ(set.passes[0], (TimedPass{TargetKind::site, "site.test", add_secs(kNow, 1200)}));

    RuleSet capped;
    UtcTime cap{kNow.secs + 100, 700'000'000};
    EXPECT_EQ(grant_timed_pass(capped, app("/usr/bin/game"), 600, kNow, cap), 100);
    EXPECT_EQ(capped.passes.at(0).ends_at, cap);
    EXPECT_EQ(grant_timed_pass(capped, app("/usr/bin/other"), 600, kNow, kNow), 0);
    EXPECT_EQ(grant_timed_pass(capped, app("/usr/bin/other"), 600, kNow, add_secs(kNow, -5)), 0);
    EXPECT_EQ(grant_timed_pass(capped, app("/usr/bin/other"), -30, kNow, hour), 0);
    EXPECT_EQ(capped.passes.size(), 1u) << "nothing granted leaves the list as it was";
    UtcTime far{std::numeric_limits<int64_t>::max(), 0};
    EXPECT_EQ(grant_timed_pass(capped, app("/usr/bin/huge"), std::numeric_limits<int64_t>::max(), kNow, far),
              kMaxPassSecs);
}

TEST(TimedPasses, PassesAllowTheirTargets) {
    RuleSet deny = compile_rules_enabled(Patterns{"site.test"}, Patterns{"game"});
    UtcTime hour = add_secs(kNow, 3600);
    grant_timed_pass(deny, site("WWW.Site.Test"), 600, kNow, hour);
    grant_timed_pass(deny, app(" C:\\Games\\Game.exe "), 600, kNow, hour);
    EXPECT_TRUE(match_target(deny, site("site.test"), kNow, false));
    EXPECT_TRUE(match_target(deny, site("docs.site.test"), kNow, false)) << "a site pass covers hosts below";
    EXPECT_EQ(pass_end_for(deny, site("docs.site.test"), kNow), std::nullopt) << "exact key only";
    EXPECT_TRUE(match_target(deny, app("c:\\games\\GAME.EXE"), kNow, false));
    EXPECT_FALSE(match_target(deny, app("D:\\Games\\Game.exe"), kNow, false));
    EXPECT_TRUE(match_target(deny, site("site.test"), kNow, true)) << "passes apply with the break set too";

    UtcTime end = add_secs(kNow, 600);
    EXPECT_FALSE(match_target(deny, site("site.test"), end, false)) << "a pass ends at its end";
    EXPECT_EQ(pass_end_for(deny, site("site.test"), end), std::nullopt);

    RuleSet stems = compile_rules(Patterns{}, Patterns{});
    stems.passes.push_back({TargetKind::app, "Game.EXE", hour});
    EXPECT_TRUE(match_target(stems, app("/opt/game"), kNow, false)) << "a key without separator is a stem";
    EXPECT_FALSE(match_target(stems, site("game"), kNow, false)) << "kinds never cross";
}

TEST(TimedPasses, MergeCarriesRunningPassesOnly) {
    RuleSet old;
    old.passes = {
        {TargetKind::site, "WWW.Site.Test", add_secs(kNow, 300)},
        {TargetKind::app, "C:\\Games\\Game.exe", add_secs(kNow, 100)},
        {TargetKind::site, "gone.test", kNow},
        {TargetKind::site, "site.test", add_secs(kNow, 500)},
    };
    RuleSet fresh = compile_rules(Patterns{"work.test"}, Patterns{});
    fresh.passes = {{TargetKind::site, "site.test", add_secs(kNow, 50)}};
    merge_active_passes(fresh, old, kNow);
    EXPECT_EQ(fresh.passes, (std::vector<TimedPass>{
                                {TargetKind::app, "c:\\games\\game.exe", add_secs(kNow, 100)},
                                {TargetKind::site, "site.test", add_secs(kNow, 500)},
                            }));
    EXPECT_EQ(old.passes.size(), 4u);
    clear_timed_passes(fresh);
    EXPECT_TRUE(fresh.passes.empty());
}
