// Whose copy of the program is running: one the package manager installed is the package
// manager's to keep current; the program replaces only a copy that is the user's own.
#pragma once

#include <filesystem>

namespace orvane::platform {

// True when the program at `executable` must be left to the package manager: it lies under
// /usr (outside /usr/local, which is the administrator's), or the running user does not own the
// file or its folder, or it cannot be examined. Symbolic links are followed first, so /bin on a
// merged-/usr system counts as /usr/bin.
bool installed_by_package(const std::filesystem::path& executable);

}  // namespace orvane::platform
