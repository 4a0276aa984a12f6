#include "app/tests/support/build_paths.hpp"

namespace orvane::app::testing::build_paths {
const char* const app_binary = ORVANE_BUILD_APP_BINARY;
const char* const pack_binary = ORVANE_BUILD_PACK_BINARY;
const char* const test_app_binary = ORVANE_BUILD_TEST_APP_BINARY;
const char* const update_probe = ORVANE_BUILD_UPDATE_PROBE;
const char* const fake_service = ORVANE_BUILD_FAKE_SERVICE;
const char* const test_key_dir = ORVANE_BUILD_TEST_KEY_DIR;
const char* const source_dir = ORVANE_BUILD_SOURCE_DIR;
}  // namespace orvane::app::testing::build_paths
