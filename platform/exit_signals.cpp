// A self-pipe: the handler does nothing but count and write one byte, both safe in a signal
// handler; everything else happens on the reader thread.
#include "platform/exit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace orvane::platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_write_end{-1};
std::atomic<int> g_read_end{-1};
std::atomic<int> g_seen{0};
std::array<struct sigaction, kSignals.size()> g_previous{};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

extern "C" void on_exit_signal(int sig) {
    const int saved_errno = errno;
    if (g_seen.fetch_add(1) > 0) {
        // Asked again while the exit is under way: end now, by the signal, as without a handler.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        errno = saved_errno;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_write_end.load(), &byte, 1);
    errno = saved_errno;
}

void restore_previous() {
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

}  // namespace

std::expected<std::unique_ptr<ExitSignals>, std::string> ExitSignals::install(std::function<void()> request) {
    if (g_read_end.load() != -1) return std::unexpected("the exit signals are already caught");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    // The handler must never block, whatever the reader does.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_read_end.store(fds[0]);
    g_write_end.store(fds[1]);
    g_seen.store(0);

    std::unique_ptr<ExitSignals> self(new ExitSignals());
    try {
        self->reader_ = std::thread([read_end = fds[0], request = std::move(request)] {
            bool asked = false;
            for (;;) {
                unsigned char byte = 0;
                const ssize_t n = ::read(read_end, &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || byte == 0) return;  // 0: the owner stops the reader
                if (!asked) {
                    asked = true;
                    request();
                }
            }
        });
    } catch (const std::system_error& e) {
        close(fds[0]);
        close(fds[1]);
        g_read_end.store(-1);
        g_write_end.store(-1);
        return std::unexpected(std::string("signal thread: ") + e.what());
    }

    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    // Other threads' blocking reads (the headless host's stdin) go on instead of failing.
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    return self;
}

ExitSignals::~ExitSignals() {
    restore_previous();
    const unsigned char stop = 0;
    // The pipe holds at most one byte from the handler, so the stop byte always fits.
    [[maybe_unused]] const ssize_t n = ::write(g_write_end.load(), &stop, 1);
    if (reader_.joinable()) reader_.join();
    close(g_write_end.exchange(-1));
    close(g_read_end.exchange(-1));
}

}  // namespace orvane::platform
