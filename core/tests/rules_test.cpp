#include <gtest/gtest.h>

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
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_stem_lower(c.in), c.out) << c.in;
}

TEST(ProgramNames, OwnAndShellProcesses) {
    EXPECT_TRUE(is_own_process("/usr/bin/orvane-app"));
    EXPECT_TRUE(is_own_process("C:\\Apps\\Lurven.exe"));
    EXPECT_TRUE(is_own_process("/opt/orvane/orvane"));
    EXPECT_FALSE(is_own_process("/usr/bin/orvane-helper"));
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
