#include "app/ground/log_line.hpp"

#include <cstdio>

namespace orvane::app {

void log_line(std::string_view prefix, std::string_view error) {
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(error.size()),
                 error.data());
}

}  // namespace orvane::app
