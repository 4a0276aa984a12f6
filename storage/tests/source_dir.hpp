// The source tree the tests read (the schema scripts): ORVANE_SOURCE_DIR when set (ctest sets
// it), else the tree this build was made from, so the program also runs by hand from any folder.
// The path is compiled into one file only (source_dir.cpp): every other test compiles the same
// from any build folder.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace orvane::storage::testing {

extern const char* const built_source_dir;

inline std::filesystem::path source_dir() {
    const char* set = std::getenv("ORVANE_SOURCE_DIR");
    return set != nullptr && *set != '\0' ? set : built_source_dir;
}

}  // namespace orvane::storage::testing
