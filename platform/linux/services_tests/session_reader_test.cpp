// The Wayland readers' pure parts: which reader a session gets, the program an app id names
// through desktop entries in fixture data folders, and the idle time of the own connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/foreground/compositor_focus.hpp"
#include "platform/linux/foreground/foreground_session.hpp"
#include "platform/linux/foreground/wayland_session.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(SessionReader, KindFromTheEnvironment) {
    struct Case {
        const char *type, *wayland, *desktop, *sway, *hypr;
        bool is_wayland;
        const char* kind;
    } cases[] = {
        {"x11", nullptr, "GNOME", nullptr, nullptr, false, ""},
        // A session that says X11 stays X11 even with a Wayland socket named.
        {"x11", "wayland-0", "KDE", nullptr, nullptr, false, ""},
        {nullptr, nullptr, nullptr, nullptr, nullptr, false, ""},
        {"wayland", "wayland-0", "ubuntu:GNOME", nullptr, nullptr, true, "gnome"},
        {"wayland", "wayland-0", "KDE", nullptr, nullptr, true, "kde"},
        {nullptr, "wayland-1", "sway", nullptr, nullptr, true, "wlroots"},
        {"wayland", "wayland-1", nullptr, "/run/user/1000/sway-ipc.sock", nullptr, true, "wlroots"},
        {"wayland", "wayland-1", "Hyprland", nullptr, "abc", true, "wlroots"},
        {"wayland", "wayland-1", "river", nullptr, nullptr, true, "wlroots"},
        // "GNOME-Flashback" is not GNOME Shell's Wayland session: no word matches.
        {"wayland", "wayland-1", "GNOME-Flashback", nullptr, nullptr, true, ""},
        {"wayland", "wayland-1", "weston", nullptr, nullptr, true, ""},
    };
    for (const Case& c : cases) {
        const SessionKind k = session_kind(c.type, c.wayland, c.desktop, c.sway, c.hypr);
        EXPECT_EQ(k.wayland, c.is_wayland) << (c.desktop ? c.desktop : "-");
        EXPECT_EQ(k.desktop, c.kind) << (c.desktop ? c.desktop : "-");
    }
}

class AppIds : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orvane-appid-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "bin");
        for (const char* name : {"firefox-esr", "nautilus", "code"}) {
            const fs::path p = root_ / "bin" / name;
            std::ofstream(p) << "#!/bin/sh\n";
            ::chmod(p.c_str(), 0755);
        }
        path_ = (root_ / "bin").string();
    }
    void TearDown() override { fs::remove_all(root_); }
    void entry(const std::string& dir, const std::string& file, const std::string& body) {
        fs::create_directories(root_ / dir / "applications");
        std::ofstream(root_ / dir / "applications" / file) << body;
    }
    std::optional<std::string> program(std::string_view id) {
        return program_of_app_id(id, {root_ / "home", root_ / "share", root_ / "flatpak"}, path_);
    }
    fs::path root_;
    std::string path_;
};

TEST_F(AppIds, EntriesNameTheirPrograms) {
    entry("share", "firefox-esr.desktop", "[Desktop Entry]\nName=Firefox\nExec=firefox-esr %u\n");
    entry("share", "org.gnome.Nautilus.desktop", "[Desktop Entry]\nExec=env GTK_THEME=Adwaita nautilus --new-window %U\n");
    entry("share", "code.desktop", "[Desktop Entry]\nExec=\"/opt/My Code/code\" --unity-launch %F\nStartupWMClass=Code\n");
    entry("flatpak", "org.mozilla.firefox.desktop",
          "[Desktop Entry]\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
          "org.mozilla.firefox @@u %u @@\n");
    entry("flatpak", "com.example.Tool.desktop", "[Desktop Entry]\nExec=flatpak run com.example.Tool\n");
    // The user's own entry comes before the system's.
    entry("home", "nautilus.desktop", "[Desktop Entry]\nExec=code\n");
    entry("share", "nautilus.desktop", "[Desktop Entry]\nExec=nautilus\n");
    // Only the [Desktop Entry] group counts, and a hidden entry is none.
    entry("share", "grouped.desktop", "[Desktop Action new]\nExec=nautilus\n[Desktop Entry]\nExec=firefox-esr\n");
    entry("share", "hidden.desktop", "[Desktop Entry]\nExec=nautilus\nHidden=true\n");

    EXPECT_EQ(program("firefox-esr"), root_ / "bin/firefox-esr");
    EXPECT_EQ(program("org.gnome.Nautilus"), root_ / "bin/nautilus");
    EXPECT_EQ(program("code"), "/opt/My Code/code");
    EXPECT_EQ(program("Code"), "/opt/My Code/code");  // by StartupWMClass
    EXPECT_EQ(program("org.mozilla.firefox"), "firefox");
    EXPECT_EQ(program("com.example.Tool"), "com.example.Tool");
    EXPECT_EQ(program("nautilus"), root_ / "bin/code");
    EXPECT_EQ(program("grouped"), root_ / "bin/firefox-esr");
    EXPECT_EQ(program("hidden"), std::nullopt);
    EXPECT_EQ(program("nothing.here"), std::nullopt);
    // A bare name not on PATH stays as it is written.
    EXPECT_EQ(program_of_exec("somewhere-else --flag", path_), "somewhere-else");
    EXPECT_EQ(program_of_exec("", path_), std::nullopt);
    EXPECT_EQ(program_of_exec("env A=1 B=2", path_), std::nullopt);
}

TEST_F(AppIds, AnAppIdNamesNoOtherFile) {
    // Another program chose the app id: it never leads outside the applications folders.
    entry("share", "x.desktop", "[Desktop Entry]\nExec=nautilus\n");
    fs::create_directories(root_ / "share/secret");
    std::ofstream(root_ / "share/secret/evil.desktop") << "[Desktop Entry]\nExec=nautilus\n";
    const std::string_view ids[] = {"../secret/evil", "..", ".hidden", "a/b", "", std::string_view("x\0y", 3)};
    for (const std::string_view id : ids)
        EXPECT_EQ(program(id), std::nullopt) << id;
    EXPECT_EQ(program(std::string(300, 'a')), std::nullopt);
}

TEST(CompositorWindows, TheProgramIsWhatTheCompositorVouchesFor) {
    // Process 77 runs firefox; 99 this program; any other pid names no readable process.
    const ProgramLookup lookup{
        [](uint32_t pid) -> std::optional<std::string> {
            if (pid == 77) return "/usr/bin/firefox-esr";
            if (pid == 99) return "/opt/orvane/orvane-app";
            return std::nullopt;
        },
        [](std::string_view id) -> std::optional<std::string> {
            if (id == "org.gnome.Nautilus") return "/usr/bin/nautilus";
            if (id == "orvane-app") return "/opt/orvane/orvane-app";  // this program's own entry
            return std::nullopt;
        }};
    struct Case {
        uint32_t pid;
        std::string app_id;
        std::optional<std::string> path, stem;  // none: no window
        bool fullscreen = false;
    } cases[] = {
        {77, "anything", "/usr/bin/firefox-esr", "firefox-esr", true},
        {99, "x", "/opt/orvane/orvane-app", "orvane-app", false},
        {0, "org.gnome.Nautilus", "/usr/bin/nautilus", "nautilus", true},
        // Known by its app id alone: that name whole, never a path, never this program.
        {0, "org.example.App", "org.example.App", "org.example.App", true},
        {0, "orvane-app", "orvane-app", "orvane-app", true},
        {0, "/etc/shadow", std::nullopt, std::nullopt},
        {0, "../../../../usr/bin/orvane-app", std::nullopt, std::nullopt},
        {0, ".hidden", std::nullopt, std::nullopt},
        {0, "tab\there", std::nullopt, std::nullopt},
        {0, std::string(256, 'a'), std::nullopt, std::nullopt},
        {0, "", std::nullopt, std::nullopt},
        // A pid beyond what a process can have is no pid.
        {uint32_t{1} << 31, "org.example.App", "org.example.App", "org.example.App", true},
        {uint32_t{1} << 31, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CompositorWindow w;
        w.pid = c.pid;
        w.app_id = c.app_id;
        w.fullscreen = true;
        const auto out = window_of_compositor(w, 99, lookup);
        ASSERT_EQ(out.has_value(), c.path.has_value()) << c.app_id;
        if (!out) continue;
        EXPECT_EQ(out->exe_path, *c.path) << c.app_id;
        EXPECT_EQ(out->exe_stem, *c.stem) << c.app_id;
        EXPECT_EQ(out->fullscreen, c.fullscreen) << c.app_id;
    }
    EXPECT_EQ(pid_or_none(1), 1u);
    EXPECT_EQ(pid_or_none(0x7fffffff), 0x7fffffffu);
    EXPECT_EQ(pid_or_none(0x80000000u), 0u);
    EXPECT_EQ(pid_or_none((uint64_t{1} << 32) + 1), 0u);  // not the 1 it would wrap to
}

// A connection that counts its reads and has the idle protocol it is given.
class CountedSession final : public WaylandSession {
public:
    bool dispatch() override {
        ++reads;
        return true;
    }
    bool has_toplevels() const override { return true; }
    std::optional<Toplevel> activated() const override { return std::nullopt; }
    bool activate(uint64_t) override { return false; }
    std::optional<uint32_t> idle_seconds() override {
        if (protocol.empty()) return std::nullopt;
        return 7;
    }
    std::string idle_protocol() const override { return protocol; }
    bool idle_counts_input_only() const override { return input_only; }
    int reads = 0;
    std::string protocol = "ext-idle-notify-v1";
    bool input_only = false;
};

TEST(SessionIdle, TheConnectionIsReadOnceATick) {
    // 'w' reads a window, 'i' the idle time: an idle time right after a window takes that read.
    struct Case {
        const char* steps;
        int reads;
    } cases[] = {{"wi", 1}, {"i", 1}, {"wiwi", 2}, {"ii", 2}, {"wwi", 2}, {"wii", 2}};
    for (const Case& c : cases) {
        CountedSession session;
        SessionIdle idle(&session);
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 'w') idle.read_for_window();
            else EXPECT_EQ(idle.seconds(), 7u) << c.steps;
        }
        EXPECT_EQ(session.reads, c.reads) << c.steps;
    }
    // Without a connection, or without an idle protocol, no time passes idle.
    SessionIdle none;
    none.read_for_window();
    EXPECT_EQ(none.seconds(), 0u);
    CountedSession bare;
    bare.protocol.clear();
    EXPECT_EQ(SessionIdle(&bare).seconds(), 0u);
}

TEST(SessionIdle, TheStartSaysHowTheIdleTimeIsRead) {
    const std::string none = "время простоя: композитор его не сообщает (нет ext-idle-notify-v1 и org_kde_kwin_idle)";
    const std::string inhibited = "; пока окно запрещает простой (видео), простоя нет: композитор не даёт счёта одного ввода";
    struct Case {
        bool connected;
        std::string protocol;
        bool input_only;
        std::string line;
    } cases[] = {
        {false, "", false, none},
        {true, "", false, none},
        {true, "org_kde_kwin_idle", false, "время простоя: org_kde_kwin_idle" + inhibited},
        {true, "ext-idle-notify-v1 (версия 2, только ввод)", true, "время простоя: ext-idle-notify-v1 (версия 2, только ввод)"},
    };
    for (const Case& c : cases) {
        CountedSession session;
        session.protocol = c.protocol;
        session.input_only = c.input_only;
        EXPECT_EQ(SessionIdle(c.connected ? &session : nullptr).limit(), c.line) << c.protocol;
    }
}

}  // namespace
}  // namespace orvane::platform
