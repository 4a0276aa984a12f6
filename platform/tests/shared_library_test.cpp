// A library opened on first use: bound when present, a clear error naming it when not.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/shared_library.hpp"

namespace orvane::platform {
namespace {

TEST(SharedLibrary, BindsAFunctionOfAPresentLibraryAndNamesWhatIsMissing) {
    SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.open());
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(libc.bind(length, "strlen"));
    EXPECT_EQ(length("four"), 4u);

    auto missing = libc.bind(length, "orvane_no_such_function");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "libc.so.6 has no orvane_no_such_function");
}

TEST(SharedLibrary, AnAbsentLibraryIsAnErrorEveryTimeAndBindsNothing) {
    SharedLibrary absent("liborvane-absent.so.1");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto opened = absent.open();
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().starts_with("liborvane-absent.so.1 could not be loaded: ")) << opened.error();
    }
    void (*fn)() = nullptr;
    EXPECT_FALSE(absent.bind(fn, "anything"));
    EXPECT_EQ(fn, nullptr);
}

struct Lengths {
    decltype(&std::strlen) strlen = nullptr;
    decltype(&std::strcmp) strcmp = nullptr;
};

TEST(LibraryTable, GivesTheBoundTableOrTheFirstMissingNameForTheWholeRun) {
    LibraryTable<Lengths> whole("libc.so.6", [](SharedLibrary& l, Lengths& t) {
        return first_failure({l.bind(t.strlen, "strlen"), l.bind(t.strcmp, "strcmp")});
    });
    auto table = whole.get();
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ((*table)->strlen("abc"), 3u);
    EXPECT_EQ(whole.get().value(), *table);

    LibraryTable<Lengths> short_one("libc.so.6", [](SharedLibrary& l, Lengths& t) {
        return first_failure({l.bind(t.strlen, "strlen"), l.bind(t.strcmp, "orvane_first"), l.bind(t.strcmp, "orvane_second")});
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto missing = short_one.get();
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "libc.so.6 has no orvane_first");
    }
}

}  // namespace
}  // namespace orvane::platform
