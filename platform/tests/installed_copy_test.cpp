// Which copies of the program are the package manager's to update.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/installed_copy.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

struct InstalledCopy : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("orvane-copy-" + std::to_string(std::random_device{}()));
    fs::path program = root / "bin" / "orvane-app";
    void SetUp() override {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
    }
    ~InstalledCopy() override { fs::remove_all(root); }
};

TEST_F(InstalledCopy, TheUsersOwnCopyIsTheProgramsToReplace) {
    EXPECT_FALSE(installed_by_package(program));
    fs::create_symlink(program, root / "link");
    EXPECT_FALSE(installed_by_package(root / "link"));
}

TEST_F(InstalledCopy, ThePackageManagersCopiesAreLeftAlone) {
    const fs::path in_usr = fs::exists("/usr/bin/env") ? "/usr/bin/env" : "/usr/bin/sh";
    fs::create_symlink(in_usr, root / "to-usr");
    for (const fs::path& p : {in_usr, root / "to-usr", root / "missing", fs::path("/usr/lib")})
        EXPECT_TRUE(installed_by_package(p)) << p;
}

TEST_F(InstalledCopy, ACopyTheUserDoesNotOwnIsLeftAlone) {
    if (::geteuid() != 0) {
        EXPECT_TRUE(installed_by_package("/etc/hostname"));
        GTEST_SKIP() << "changing owners needs root";
    }
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(installed_by_package(program));
    ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(program.parent_path().c_str(), 65534, 65534), 0);  // the folder is someone else's
    EXPECT_TRUE(installed_by_package(program));
}

}  // namespace
}  // namespace orvane::platform
