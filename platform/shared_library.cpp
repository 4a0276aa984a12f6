#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace orvane::platform {

std::expected<void, std::string> SharedLibrary::open() {
    std::call_once(once_, [this] {
        // Its own symbols stay its own (RTLD_LOCAL): nothing else in the process binds to them.
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            error_ = soname_ + " could not be loaded: " + (why != nullptr ? why : "unknown error");
        }
    });
    if (handle_ == nullptr) return std::unexpected(error_);
    return {};
}

void* SharedLibrary::find(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

std::expected<void, std::string> first_failure(std::initializer_list<std::expected<void, std::string>> steps) {
    for (const auto& step : steps)
        if (!step) return step;
    return {};
}

}  // namespace orvane::platform
