// Where this build put the programs and files that the end-to-end tests run. The paths are
// compiled into one file only (build_paths.cpp), so every other test compiles the same from any
// build folder and a clone elsewhere hits the compiler cache.
#pragma once

#include <cstdlib>

namespace orvane::app::testing::build_paths {
extern const char* const app_binary;
extern const char* const pack_binary;
extern const char* const test_app_binary;
extern const char* const update_probe;
extern const char* const fake_service;
extern const char* const test_key_dir;
extern const char* const source_dir;
}  // namespace orvane::app::testing::build_paths

#define ORVANE_APP_BINARY (::orvane::app::testing::build_paths::app_binary)
#define ORVANE_PACK_BINARY (::orvane::app::testing::build_paths::pack_binary)
#define ORVANE_TEST_APP_BINARY (::orvane::app::testing::build_paths::test_app_binary)
#define ORVANE_UPDATE_PROBE (::orvane::app::testing::build_paths::update_probe)
#define ORVANE_FAKE_SERVICE (::orvane::app::testing::build_paths::fake_service)
#define ORVANE_TEST_KEY_DIR (::orvane::app::testing::build_paths::test_key_dir)
// The source tree the tests read: ORVANE_SOURCE_DIR when set (ctest sets it), else the one this
// build was made from, so the program also runs by hand from any folder.
#define ORVANE_TEST_SOURCE_DIR (::orvane::app::testing::build_paths::source_dir_now())

namespace orvane::app::testing::build_paths {
inline const char* source_dir_now() {
    const char* set = std::getenv("ORVANE_SOURCE_DIR");
    return set != nullptr && *set != '\0' ? set : source_dir;
}
}  // namespace orvane::app::testing::build_paths
