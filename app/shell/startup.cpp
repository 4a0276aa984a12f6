// The failure report's texts, log line and language, and the 8 MiB context thread.
#include "app/shell/startup.hpp"

#include <cstring>
#include <fstream>
#include <ostream>
#include <pthread.h>

#include <fmt/format.h>

#include "app/i18n/messages.hpp"
#include "core/i18n.hpp"
#include "platform/paths.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kStderrPrefix = "«Лурвен» не запустился: ";
constexpr std::string_view kTitle = "«Лурвен» не запустился";
constexpr std::string_view kTextWithLog =
    "Не удалось открыть базу или подготовить приложение: {error}\n\nПодробности — в файле {log}";
constexpr std::string_view kTextShort = "Не удалось открыть базу или подготовить приложение: {error}";

// The report's texts are rows of the message table.
std::string_view english_of(std::string_view russian) { return lookup_english_message(russian).value_or(russian); }

bool append_log_line(const std::filesystem::path& dir, const std::string& line) {
    if (!platform::create_data_dir(dir)) return false;
    const std::filesystem::path path = dir / kStartupLogName;
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    const auto old_size = existed ? std::filesystem::file_size(path, ec) : 0;
    bool written;
    {
        std::ofstream log(path, std::ios::app | std::ios::binary);
        if (!log) return false;
        log << line;
        log.flush();
        written = static_cast<bool>(log);
    }
    if (written) return true;
    // A full disk takes the line only in part, or not at all: leave the log as it was, and no
    // empty log behind.
    if (!existed) std::filesystem::remove(path, ec);
    else if (!ec) std::filesystem::resize_file(path, old_size, ec);
    return false;
}

}  // namespace

bool report_in_english(const std::optional<std::string>& locale) {
    if (!locale) return false;
    if (locale->size() < 2) return true;
    const char a = static_cast<char>((*locale)[0] | 0x20);
    const char b = static_cast<char>((*locale)[1] | 0x20);
    return !(a == 'r' && b == 'u');
}

int report_startup_failure(const FailureReporter& r, const std::optional<std::filesystem::path>& data_dir,
                           std::string_view error) {
    r.err << kStderrPrefix << error << '\n';
    r.err.flush();
    std::optional<std::filesystem::path> log_path;
    if (data_dir) {
        const std::string line = format_log_time(r.clock.now_utc()) + " " + std::string(error) + "\n";
        if (append_log_line(*data_dir, line)) log_path = *data_dir / kStartupLogName;
    }
    const bool english = report_in_english(r.locale.ui_locale());
    auto pick = [&](std::string_view ru) { return english ? english_of(ru) : ru; };
    const std::string log_text = log_path ? log_path->string() : std::string();
    const std::string text =
        log_path ? core::fill_placeholders(pick(kTextWithLog), {{"error", error}, {"log", log_text}})
                 : core::fill_placeholders(pick(kTextShort), {{"error", error}});
    if (r.box != nullptr) r.box->error_box(pick(kTitle), text);
    return kExitStartupFailure;
}

namespace {

struct ThreadJob {
    const std::function<void()>* work;
    bool faulted = false;
};

void* thread_main(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    try {
        (*job->work)();
    } catch (...) {
        job->faulted = true;
    }
    return nullptr;
}

}  // namespace

ContextThreadResult run_on_context_thread(const std::function<void()>& work) {
    constexpr size_t kStack = 8 * 1024 * 1024;
    ContextThreadResult result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kStack);
    ThreadJob job{&work};
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        result.error = std::strerror(rc);
        return result;
    }
    pthread_setname_np(thread, "orvane-context");
    pthread_join(thread, nullptr);
    result.started = true;
    result.faulted = job.faulted;
    return result;
}

}  // namespace orvane::app
