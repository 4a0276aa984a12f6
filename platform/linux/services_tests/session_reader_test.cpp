// The Wayland readers' pure parts: which reader a session gets, and the program an app id names
// through desktop entries in fixture data folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/compositor_focus.hpp"
#include "platform/linux/foreground_session.hpp"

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

}  // namespace
}  // namespace orvane::platform
