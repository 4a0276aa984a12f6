// The desktop-entry writer and reader, and the launcher entry over temporary data folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/desktop_entry.hpp"
#include "platform/launcher_entry.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, ExecQuotingRoundTripsThroughTheFile) {
    const std::vector<std::vector<std::string>> cases = {
        {"/usr/bin/orvane-app"},
        {"/opt/My Apps/orvane-app", "--flag"},
        {"/home/u/$HOME/`x`/a\\b/\"q\"", "100%", ""},
        {"/tmp/semi;colon", "it's"},
    };
    for (const auto& argv : cases) {
        DesktopEntry e;
        e.name = " Лурвен";
        e.exec = argv;
        e.path = "/opt/My Apps";
        const DesktopKeys keys = parse_desktop_entry(format_desktop_entry(e));
        ASSERT_TRUE(keys.contains("Exec"));
        EXPECT_EQ(keys.at("Exec"), exec_line(argv));
        EXPECT_EQ(split_exec(keys.at("Exec")), argv);
        EXPECT_EQ(keys.at("Name"), " Лурвен");
        EXPECT_EQ(keys.at("Type"), "Application");
        EXPECT_FALSE(keys.contains("Icon"));
    }
    EXPECT_EQ(exec_line({"/usr/bin/a b", "100%"}), "\"/usr/bin/a b\" 100%%");
    DesktopEntry plain;
    plain.name = "N";
    plain.exec = {"/a\\b c"};
    EXPECT_EQ(format_desktop_entry(plain),
              "[Desktop Entry]\nType=Application\nName=N\nExec=\"/a\\\\\\\\b c\"\n");
}

TEST(DesktopEntry, ReaderKeepsTheMainGroupOnly) {
    const DesktopKeys keys = parse_desktop_entry(
        "# comment\n[Desktop Action new]\nExec=other\n[Desktop Entry]\nName = A\\sB\nExec=first\nExec=second\n"
        "Name[en]=En\n[Other]\nIcon=x\n");
    EXPECT_EQ(keys.at("Name"), "A B");
    EXPECT_EQ(keys.at("Exec"), "first");
    EXPECT_EQ(keys.at("Name[en]"), "En");
    EXPECT_FALSE(keys.contains("Icon"));
    EXPECT_FALSE(split_exec("\"unterminated"));
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("orvane-launcher-" + std::to_string(rd()));
        fs::create_directories(root);
        r.identifier = "app.orvane";
        r.name = "Лурвен";
        r.exe = "/opt/orvane/bin/orvane-app";
        r.icon = root / "home" / "app.orvane" / "icons" / "app.orvane.png";
        r.data_home = root / "home";
        r.data_dirs = {root / "sys1", root / "sys2"};
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path own() const { return root / "home" / "applications" / "app.orvane.desktop"; }

    fs::path root;
    LauncherRequest r;
};

TEST_F(LauncherTest, WrittenOnceThenRewrittenOnlyWhenExecOrIconDiffers) {
    auto first = ensure_launcher_entry(r);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->path, own());
    EXPECT_TRUE(fs::is_regular_file(r.icon));
    auto keys = read_desktop_entry(own());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->at("Exec"), "/opt/orvane/bin/orvane-app");
    EXPECT_EQ(keys->at("Path"), "/opt/orvane/bin");
    EXPECT_EQ(keys->at("Icon"), r.icon.string());
    EXPECT_EQ(keys->at("Name"), "Лурвен");

    auto second = ensure_launcher_entry(r);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);

    // Linux paths compare exactly: a change of case is a move.
    r.exe = "/opt/Orvane/bin/orvane-app";
    auto moved = ensure_launcher_entry(r);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->created);
    EXPECT_EQ(read_desktop_entry(own())->at("Exec"), "/opt/Orvane/bin/orvane-app");
}

TEST_F(LauncherTest, AnInstallersEntryWinsAndTheOwnCopyGoes) {
    ASSERT_TRUE(ensure_launcher_entry(r));
    fs::create_directories(root / "sys2" / "applications");
    std::ofstream(root / "sys2" / "applications" / "app.orvane.desktop") << "[Desktop Entry]\nExec=orvane-app\n";
    auto got = ensure_launcher_entry(r);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->created);
    EXPECT_EQ(got->path, root / "sys2" / "applications" / "app.orvane.desktop");
    EXPECT_FALSE(fs::exists(own()));
}

TEST_F(LauncherTest, FailuresCarryTheirTexts) {
    r.data_home.reset();
    auto none = ensure_launcher_entry(r);
    ASSERT_FALSE(none);
    EXPECT_EQ(launcher_error_text(none.error()), "не найдена папка меню приложений");

    r.data_home = root / "home";
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "applications") << "not a folder";
    auto failed = ensure_launcher_entry(r);
    ASSERT_FALSE(failed);
    EXPECT_EQ(launcher_error_text(failed.error()),
              "не удалось создать ярлык для уведомлений: запись ярлыка: Not a directory");
}

}  // namespace
}  // namespace orvane::platform
