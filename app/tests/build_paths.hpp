// Where this build put the programs and files that the end-to-end tests run. The paths are
// compiled into one file only (build_paths.cpp), so every other test compiles the same from any
// build folder and a clone elsewhere hits the compiler cache.
#pragma once

namespace orvane::app::testing::build_paths {
extern const char* const app_binary;
extern const char* const pack_binary;
extern const char* const test_app_binary;
extern const char* const update_probe;
extern const char* const fake_service;
extern const char* const test_key_dir;
}  // namespace orvane::app::testing::build_paths

#define ORVANE_APP_BINARY (::orvane::app::testing::build_paths::app_binary)
#define ORVANE_PACK_BINARY (::orvane::app::testing::build_paths::pack_binary)
#define ORVANE_TEST_APP_BINARY (::orvane::app::testing::build_paths::test_app_binary)
#define ORVANE_UPDATE_PROBE (::orvane::app::testing::build_paths::update_probe)
#define ORVANE_FAKE_SERVICE (::orvane::app::testing::build_paths::fake_service)
#define ORVANE_TEST_KEY_DIR (::orvane::app::testing::build_paths::test_key_dir)
