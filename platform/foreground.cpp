// What every foreground reader shares, the fake among them.
#include "platform/foreground.hpp"

namespace orvane::platform {

std::string stem_of(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace orvane::platform
