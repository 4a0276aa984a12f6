// run_app: the context on its 8 MiB thread, the application with its single-instance lock,
// the set-up, then the host's event loop. Returns the process's exit code.
#pragma once

#include <iosfwd>

#include "platform/clock.hpp"
#include "platform/foreground.hpp"
#include "platform/host.hpp"
#include "platform/locale.hpp"
#include "platform/single_instance.hpp"

namespace orvane::app {

struct RunOptions {
    const platform::Clock* clock = nullptr;
    const platform::Locale* locale = nullptr;
    platform::SingleInstance* single_instance = nullptr;
    std::ostream* err = nullptr;  // the error stream
    platform::Foreground* foreground = nullptr;  // the watcher's; none: no watcher
};

int run_app(platform::Host& host, const RunOptions& options);

}  // namespace orvane::app
