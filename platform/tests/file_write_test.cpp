// Whole-or-absent file writes: what a reader finds under the name after a write, a refusal, a
// write the disk cuts short, and what an interrupted earlier write left; and the launcher icon,
// which goes through them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/embedded_icon.hpp"
#include "platform/file_write.hpp"
#include "platform/launcher_entry.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A disk that fills up: writes past `bytes` fail with EFBIG instead of stopping the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_ = SIG_DFL;
};

struct FileWriteTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("orvane-write-" + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(FileWriteTest, ReplacesOrKeepsAndLeavesNoTemporaryName) {
    const fs::path file = dir / "a.txt";
    ASSERT_TRUE(write_file_atomically(file, std::string_view("first")));
    ASSERT_TRUE(write_file_atomically(file, std::string_view("second")));
    EXPECT_EQ(read_all(file), "second");

    auto kept = write_file_atomically(file, std::string_view("third"), {.existing = OnExisting::keep});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), std::errc::file_exists);
    EXPECT_EQ(read_all(file), "second");
    ASSERT_TRUE(write_file_atomically(dir / "b.txt", std::string_view("new"), {.existing = OnExisting::keep}));
    EXPECT_EQ(read_all(dir / "b.txt"), "new");

    ASSERT_TRUE(write_file_atomically(dir / "private", std::string_view("s"), {.mode = 0600}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "b.txt", "private"}));
    // A name near the length limit still has a temporary name that fits.
    const std::string longest(255, 'n');
    ASSERT_TRUE(write_file_atomically(dir / longest, std::string_view("x")));
    EXPECT_EQ(read_all(dir / longest), "x");
}

// The disk fills up midway: under the name there is the old file or none, never a cut one.
TEST_F(FileWriteTest, AWriteTheDiskCutsShortLeavesTheOldFileOrNone) {
    const fs::path file = dir / "picture.png";
    ASSERT_TRUE(write_file_atomically(file, std::string_view("old")));
    const std::string big(64 * 1024, 'p');
    {
        FileSizeLimit full(4096);
        auto replaced = write_file_atomically(file, big);
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error(), std::errc::file_too_large);
        auto fresh = write_file_atomically(dir / "new.png", big, {.existing = OnExisting::keep});
        ASSERT_FALSE(fresh);
    }
    EXPECT_EQ(read_all(file), "old");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"picture.png"}));

    // No folder: nothing made anywhere.
    EXPECT_FALSE(write_file_atomically(dir / "missing" / "x", std::string_view("x")));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"picture.png"}));
}

// What a killed run left under the temporary name is replaced; a link planted there is not
// followed.
TEST_F(FileWriteTest, WhatAnInterruptedWriteLeftIsReplacedAndALinkIsNotFollowed) {
    const fs::path file = dir / "auth.bin";
    const fs::path tmp = temporary_path_for(file);
    EXPECT_EQ(tmp.parent_path(), dir);
    EXPECT_EQ(tmp.filename().string().front(), '.');
    std::ofstream(tmp) << "half";
    ASSERT_TRUE(write_file_atomically(file, std::string_view("whole")));
    EXPECT_EQ(read_all(file), "whole");
    EXPECT_FALSE(fs::exists(tmp));

    const fs::path elsewhere = dir / "elsewhere";
    std::ofstream(elsewhere) << "untouched";
    fs::create_symlink(elsewhere, tmp);
    ASSERT_TRUE(write_file_atomically(file, std::string_view("again")));
    EXPECT_EQ(read_all(file), "again");
    EXPECT_EQ(read_all(elsewhere), "untouched");
    EXPECT_FALSE(fs::is_symlink(file));
}

TEST_F(FileWriteTest, MoveIntoPlaceKeepsAnExistingTarget) {
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "b") << "b";
    auto kept = move_into_place(dir / "a", dir / "b", OnExisting::keep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), std::errc::file_exists);
    EXPECT_EQ(read_all(dir / "b"), "b");
    ASSERT_TRUE(move_into_place(dir / "a", dir / "c", OnExisting::keep));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"b", "c"}));
    ASSERT_TRUE(move_into_place(dir / "c", dir / "b", OnExisting::replace));
    EXPECT_EQ(read_all(dir / "b"), "a");
    EXPECT_TRUE(sync_path(dir));
    EXPECT_TRUE(sync_file_system(dir));
}

// The icon a crash cut short, or any other bytes, is written again at the next start; the
// program's own icon is left as it is.
TEST_F(FileWriteTest, TheLauncherIconIsRewrittenUnlessItIsTheWholeIcon) {
    LauncherRequest r;
    r.identifier = "app.orvane";
    r.name = "Лурвен";
    r.exe = "/opt/orvane/bin/orvane-app";
    r.icon = dir / "home" / "app.orvane" / "icons" / "app.orvane.png";
    r.data_home = dir / "home";
    const std::string png(embedded_icon_png());
    ASSERT_GT(png.size(), 100u);

    ASSERT_TRUE(ensure_launcher_entry(r));
    EXPECT_EQ(read_all(r.icon), png);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"cut short", png.substr(0, png.size() / 2)},
        {"one byte more", png + "x"},
        {"another picture", std::string(png.size(), 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(r.icon, std::ios::binary | std::ios::trunc) << c.bytes;
        ASSERT_TRUE(ensure_launcher_entry(r));
        EXPECT_EQ(read_all(r.icon), png);
    }
    struct stat before {}, after {};
    ASSERT_EQ(::stat(r.icon.c_str(), &before), 0);
    ASSERT_TRUE(ensure_launcher_entry(r));
    ASSERT_EQ(::stat(r.icon.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a whole icon is not written again";
    EXPECT_EQ(names_in(r.icon.parent_path()), (std::vector<std::string>{"app.orvane.png"}));
}

}  // namespace
}  // namespace orvane::platform
