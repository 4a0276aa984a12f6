#include "platform/installed_copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace orvane::platform {
namespace {

bool under(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

bool owned_by_user(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

}  // namespace

bool installed_by_package(const std::filesystem::path& executable) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(executable, ec);
    if (ec) return true;
    // Root owns everything, so a distribution's folder counts by its place alone.
    if (under(real, "/usr") && !under(real, "/usr/local")) return true;
    return !owned_by_user(real) || !owned_by_user(real.parent_path());
}

}  // namespace orvane::platform
