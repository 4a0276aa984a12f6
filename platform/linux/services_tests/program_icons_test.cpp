// Program icons found through desktop entries in fixture data folders.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/linux/program_icons.hpp"
#include "platform/png.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

Rgba decode(const std::vector<uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgba out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    out.width = image.width;
    out.height = image.height;
    return out;
}

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A w x h picture whose top-left pixel is red and every other one half-transparent green.
void write_png(const fs::path& p, uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = 0, px[i + 1] = 200, px[i + 2] = 0, px[i + 3] = 128;
    }
    px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 255;
    auto png = encode_rgba_png(w, h, px);
    ASSERT_TRUE(png);
    write(p, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

class ProgramIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("orvane-icons-" + std::to_string(rd()));
        home = root / "home-data";
        sys = root / "sys-data";
        bin = root / "bin";
        fs::create_directories(bin);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        // The system's own folder stays last: the image loaders need its type database.
        setenv("XDG_DATA_DIRS", (sys.string() + ":/usr/share").c_str(), 1);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path program(const std::string& name) {
        const fs::path p = bin / name;
        write(p, "#!/bin/sh\n");
        chmod(p.c_str(), 0755);
        return p;
    }

    fs::path root, home, sys, bin;
    DesktopEntryIcons icons;
};

TEST_F(ProgramIconsTest, NoRegularFileGivesNone) {
    EXPECT_FALSE(icons.exe_icon_png(""));
    EXPECT_FALSE(icons.exe_icon_png(root.string()));
    EXPECT_FALSE(icons.exe_icon_png((root / "missing").string()));
}

TEST_F(ProgramIconsTest, ExecProgramThroughSymlinkAndPathGivesTheIconFile) {
    const fs::path real = program("tool-real");
    fs::create_symlink(real, bin / "tool");
    write_png(root / "pics" / "tool.png", 3, 2);
    // Through a symlink named by its full path.
    write(sys / "applications" / "one.desktop",
          "[Desktop Entry]\nType=Application\nName=One\nExec=\"" + (bin / "tool").string() + "\" %U\nIcon=" +
              (root / "pics" / "tool.png").string() + "\n");
    auto png = icons.exe_icon_png(real.string());
    ASSERT_TRUE(png);
    const Rgba got = decode(*png);
    ASSERT_EQ(got.width, 3u);
    ASSERT_EQ(got.height, 2u);
    EXPECT_EQ((std::array{got.pixels[0], got.pixels[1], got.pixels[2], got.pixels[3]}),
              (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(got.pixels[7], 128);  // soft edges stay

    // Through PATH: a bare Exec name; the user's folder wins over the system's.
    write_png(root / "pics" / "user.png", 1, 1);
    write(home / "applications" / "two.desktop",
          "[Desktop Entry]\nExec=tool --flag\nIcon=" + (root / "pics" / "user.png").string() + "\n");
    auto user = icons.exe_icon_png(real.string());
    ASSERT_TRUE(user);
    EXPECT_EQ(decode(*user).width, 1u);
}

TEST_F(ProgramIconsTest, StemMatchesFileIdOrWindowClassAndThemeNamesResolve) {
    const fs::path editor = program("editor");
    const fs::path viewer = program("viewer");
    write(sys / "icons" / "hicolor" / "index.theme",
          "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    write_png(sys / "icons" / "hicolor" / "32x32" / "apps" / "edit-icon.png", 32, 32);
    write(sys / "applications" / "org.example" / "editor.desktop", "[Desktop Entry]\nExec=/opt/none/x\nIcon=edit-icon\n");
    write(sys / "applications" / "Editor.desktop", "[Desktop Entry]\nExec=/opt/none/y\nIcon=edit-icon\n");
    write(sys / "applications" / "v.desktop",
          "[Desktop Entry]\nExec=/opt/none/z\nStartupWMClass=Viewer\nIcon=" + (sys / "missing.png").string() + "\n");
    auto png = icons.exe_icon_png(editor.string());
    ASSERT_TRUE(png);
    const Rgba got = decode(*png);
    EXPECT_EQ(got.width, 32u);
    EXPECT_EQ(got.pixels[0], 255);
    // The window-class match is found, but its icon file is missing: none.
    EXPECT_FALSE(icons.exe_icon_png(viewer.string()));
    // No entry at all.
    EXPECT_FALSE(icons.exe_icon_png(program("other").string()));
}

}  // namespace
}  // namespace orvane::platform
