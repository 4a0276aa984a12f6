// A modal error message box that waits for the person to close it. Only the desktop host with
// a display has one; the other hosts report on stderr and in the log alone.
#pragma once

#include <string_view>

namespace orvane::platform {

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void error_box(std::string_view title, std::string_view text) = 0;
};

}  // namespace orvane::platform
