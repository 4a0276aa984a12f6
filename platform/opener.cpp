// xdg-open started as a grandchild: the middle process exits at once and is reaped here, so
// nothing waits for the browser and no zombie stays behind. Only async-signal-safe calls run
// between fork and exec; the program's path is resolved beforehand.
#include "platform/opener.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

extern char** environ;

namespace orvane::platform {
namespace {

std::optional<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        // An empty entry means the current folder.
        const std::string_view dir = colon == 0 || dirs.empty() ? std::string_view(".") : dirs.substr(0, colon);
        std::string full;
        full.reserve(dir.size() + 1 + name.size());
        full.append(dir).append("/").append(name);
        if (::access(full.c_str(), X_OK) == 0) return full;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

[[noreturn]] void fail_child(int report_fd) {
    const int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
}

// Runs in the grandchild: the state a freshly started program expects, then exec.
[[noreturn]] void exec_child(const char* program, char* const argv[], int report_fd, int devnull) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();  // out of our terminal's process group: a Ctrl+C for us is not for the browser
    if (::dup2(devnull, 0) < 0 || ::dup2(devnull, 1) < 0) fail_child(report_fd);
    // Everything above 2 goes, except the close-on-exec report pipe.
    const unsigned fd = static_cast<unsigned>(report_fd);
    if (fd > 3) ::syscall(SYS_close_range, 3u, fd - 1, 0u);
    ::syscall(SYS_close_range, fd + 1, ~0u, 0u);
    ::execve(program, argv, environ);
    fail_child(report_fd);
}

std::expected<void, std::string> spawn_detached(std::string_view argument) {
    const auto program = find_program("xdg-open");
    if (!program) return std::unexpected(std::string("xdg-open не найден"));
    std::string arg(argument);
    std::string prog_name = "xdg-open";
    char* argv[] = {prog_name.data(), arg.data(), nullptr};
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) return std::unexpected(std::string(std::strerror(errno)));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(devnull);
        return std::unexpected(std::string(std::strerror(e)));
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        const pid_t child = ::fork();
        if (child == 0) exec_child(program->c_str(), argv, report[1], devnull);
        if (child < 0) fail_child(report[1]);
        ::_exit(0);
    }
    const int fork_errno = errno;
    ::close(report[1]);
    ::close(devnull);
    if (middle < 0) {
        ::close(report[0]);
        return std::unexpected(std::string(std::strerror(fork_errno)));
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file: the exec happened. Four bytes: why it did not.
    int child_errno = 0;
    ssize_t got = 0;
    do got = ::read(report[0], &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) return std::unexpected(std::string(std::strerror(child_errno)));
    return {};
}

class LinuxOpener final : public Opener {
public:
    std::expected<void, std::string> open_url(std::string_view url) override {
        if (!is_openable_url(url)) return std::unexpected(std::string("открываются только адреса http и https"));
        return spawn_detached(url);
    }
    std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
        const std::string& text = folder.native();
        // A relative name could be read as an option or an address; the folder is always ours.
        if (!folder.is_absolute()) return std::unexpected(std::string("путь к папке не абсолютный"));
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::unexpected(std::string("недопустимый путь"));
        return spawn_detached(text);
    }
    std::expected<void, std::string> show_file(const std::filesystem::path& file) override {
        if (!file.is_absolute()) return std::unexpected(std::string("путь к файлу не абсолютный"));
        if (show_items_over_dbus(file)) return {};
        return open_folder(file.parent_path());
    }
};

}  // namespace

bool is_openable_url(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

std::expected<void, std::string> show_items_over_dbus(const std::filesystem::path& file) {
    GError* error = nullptr;
    auto failed = [&]() {
        std::string text = error != nullptr ? error->message : "ошибка D-Bus";
        if (error != nullptr) g_error_free(error);
        return std::unexpected(std::move(text));
    };
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return failed();
    // A connection of our own: the shared one belongs to the desktop host's main loop.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) return failed();
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_object_unref(bus);
        return failed();
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_free(uri);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return failed();
    g_variant_unref(reply);
    return {};
}

Opener& linux_opener() {
    static LinuxOpener opener;
    return opener;
}

}  // namespace orvane::platform
