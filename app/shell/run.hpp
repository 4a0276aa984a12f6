// run_app: the context on its 8 MiB thread, the application with its single-instance lock,
// the set-up, then the host's event loop. Returns the process's exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/ground/app.hpp"

#include "platform/clock.hpp"
#include "platform/foreground.hpp"
#include "platform/host.hpp"
#include "platform/icon.hpp"
#include "platform/locale.hpp"
#include "platform/notifier.hpp"
#include "platform/secret.hpp"
#include "platform/single_instance.hpp"
#include "platform/sound.hpp"

namespace orvane::app {

struct RunOptions {
    const platform::Clock* clock = nullptr;
    const platform::Locale* locale = nullptr;
    platform::SingleInstance* single_instance = nullptr;
    platform::SecretProtector* secrets = nullptr;
    platform::Sound* sound = nullptr;
    platform::ProgramIcons* icons = nullptr;
    std::ostream* err = nullptr;  // the error stream
    std::vector<std::string> args;         // the program's arguments after its path
    platform::Installer* installer = nullptr;  // replaces the running file after an update
    const TestTrust* test_trust = nullptr;     // test builds only
    platform::Foreground* foreground = nullptr;  // the watcher's; none: no watcher
    platform::Opener* opener = nullptr;
    platform::OverlayDesk* overlay = nullptr;    // used where the host has none of its own
    platform::Notifier* notifier = nullptr;      // desktop notifications
};

int run_app(platform::Host& host, const RunOptions& options);

}  // namespace orvane::app
