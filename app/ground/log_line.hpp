// A failure that the program notes and goes on from: one line on stderr.
#pragma once

#include <string_view>

namespace orvane::app {

// The prefix, then the error, then a line feed.
void log_line(std::string_view prefix, std::string_view error);

}  // namespace orvane::app
