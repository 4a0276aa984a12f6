// The warning sound of an enforcement action: the sound theme's "dialog-warning" event.
#pragma once

#include <expected>
#include <string>

namespace orvane::platform {

class Sound {
public:
    virtual ~Sound() = default;
    // Starts the sound and returns; the error is the sound system's text (callers ignore it).
    virtual std::expected<void, std::string> warning_beep() = 0;
};

}  // namespace orvane::platform
