// The program's stem as every foreground reader names it: the watcher's app name and the rules'
// key, so a folder's dot or a hidden file's must not cut it.
#include <gtest/gtest.h>

#include "platform/foreground.hpp"

namespace orvane::platform {
namespace {

TEST(Foreground, StemOfAPath) {
    struct Case {
        const char* path;
        const char* stem;
    };
    const Case cases[] = {
        {"/usr/bin/firefox", "firefox"},
        {"/opt/Tool/Tool.AppImage", "Tool"},      // case kept
        {"/usr/lib/x/tool.tar.gz", "tool.tar"},   // the last dot only
        {"/opt/app.d/run", "run"},                // a folder's dot is not the name's
        {"/home/u/.local/bin/.hidden", ".hidden"},  // a leading dot starts the name
        {"gedit", "gedit"},
        {"/usr/bin/", ""},
        {"", ""},
        {"C:\\Apps\\code.exe", "C:\\Apps\\code"},  // only "/" separates here
    };
    for (const Case& c : cases) EXPECT_EQ(stem_of(c.path), c.stem) << c.path;
}

}  // namespace
}  // namespace orvane::platform
