// Start-up's failure report and the context thread. A failed start is reported once: a line on
// stderr, a line appended to startup-error.log in the data folder, and a message box where a
// host has one (only the desktop host with a display waits for a person).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "platform/clock.hpp"
#include "platform/locale.hpp"
#include "platform/message_box.hpp"

namespace orvane::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailure = 1;
inline constexpr int kExitInternalFault = 101;

inline constexpr std::string_view kStartupLogName = "startup-error.log";

// The log line's time ("+00:00" form) is the core's one formatter.
using core::format_log_time;

// English when a locale name is known and does not begin with "ru" (ASCII case ignored).
bool report_in_english(const std::optional<std::string>& locale);

struct FailureReporter {
    std::ostream& err;
    const platform::Clock& clock;
    const platform::Locale& locale;
    platform::MessageBox* box = nullptr;  // none in headless and serve mode, or without a display
};

// Writes the report and returns the exit code 1 for the caller to end the process with.
int report_startup_failure(const FailureReporter& r, const std::optional<std::filesystem::path>& data_dir,
                           std::string_view error);

// Runs `work` on a thread with an 8 MiB stack and waits for it. The error is the text of a
// thread that could not be created; an exception from `work` is passed back as `fault`.
struct ContextThreadResult {
    bool started = false;
    std::string error;  // when not started
    bool faulted = false;
};
ContextThreadResult run_on_context_thread(const std::function<void()>& work);

}  // namespace orvane::app
