// The Linux single-instance lock: flock on <data>/instance.lock, and a per-user socket that
// accepts only the fixed "show" message from a peer of the same uid.
#include "platform/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "platform/paths.hpp"

namespace orvane::platform {
namespace {

constexpr std::string_view kShowMessage = "show\n";

std::string errno_text() { return std::strerror(errno); }

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// /tmp/orvane-<uid> must be a real folder of ours with mode 0700, so nobody else can plant a
// socket where a second start would talk to it.
std::expected<std::filesystem::path, std::string> private_runtime_dir(const std::filesystem::path& given) {
    if (!given.empty()) return given;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    const uid_t uid = ::getuid();
    std::filesystem::path dir = fmt::format("/tmp/orvane-{}", uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("не удалось создать {}: {}", dir.string(), errno_text()));
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::unexpected(fmt::format("не удалось проверить {}: {}", dir.string(), errno_text()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0777) != 0700)
        return std::unexpected(fmt::format("каталог {} чужой или открыт другим пользователям", dir.string()));
    return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof(addr.sun_path))
        return std::unexpected(fmt::format("путь сокета слишком длинный: {}", s));
    std::memcpy(addr.sun_path, s.data(), s.size());
    return addr;
}

bool send_show(const std::filesystem::path& socket_path) {
    auto addr = socket_address(socket_path);
    if (!addr) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) return false;
    return ::send(fd.get(), kShowMessage.data(), kShowMessage.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(kShowMessage.size());
}

void serve_one(int conn, const std::function<void()>& on_show) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    timeval tv{1, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buf[16];
    size_t got = 0;
    while (got < kShowMessage.size()) {
        const ssize_t n = ::recv(conn, buf + got, sizeof(buf) - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (std::string_view(buf, got) == kShowMessage) on_show();
}

class LinuxLock final : public InstanceLock {
public:
    LinuxLock(UniqueFd lock_fd, UniqueFd listen_fd, std::filesystem::path socket_path, std::function<void()> on_show)
        : lock_fd_(std::move(lock_fd)), listen_fd_(std::move(listen_fd)), socket_path_(std::move(socket_path)) {
        const int fd = listen_fd_.get();
        thread_ = std::thread([fd, on_show = std::move(on_show)] {
            for (;;) {
                const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;  // shut down
                }
                serve_one(conn, on_show);
                ::close(conn);
            }
        });
    }
    ~LinuxLock() override {
        ::shutdown(listen_fd_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::unlink(socket_path_.c_str());
        // lock_fd_ closes last, releasing the flock.
    }

private:
    UniqueFd lock_fd_;
    UniqueFd listen_fd_;
    std::filesystem::path socket_path_;
    std::thread thread_;
};

class LinuxSingleInstance final : public SingleInstance {
public:
    explicit LinuxSingleInstance(std::filesystem::path runtime_dir) : runtime_dir_(std::move(runtime_dir)) {}

    std::expected<InstanceResult, std::string> acquire(std::string_view identifier,
                                                       const std::filesystem::path& data_dir,
                                                       std::function<void()> on_show) override {
        if (auto made = create_data_dir(data_dir); !made) return std::unexpected(made.error());
        const std::filesystem::path lock_path = data_dir / "instance.lock";
        UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock_fd.get() < 0)
            return std::unexpected(fmt::format("не удалось открыть {}: {}", lock_path.string(), errno_text()));

        auto dir = private_runtime_dir(runtime_dir_);
        if (!dir) return std::unexpected(dir.error());
        const std::filesystem::path socket_path = *dir / instance_socket_name(identifier, data_dir);

        if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return std::unexpected(fmt::format("не удалось заблокировать {}: {}", lock_path.string(), errno_text()));
            // The first copy may still be starting: give its socket a moment to appear.
            for (int attempt = 0; attempt < 40 && !send_show(socket_path); ++attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return InstanceResult{};
        }

        auto addr = socket_address(socket_path);
        if (!addr) return std::unexpected(addr.error());
        UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listen_fd.get() < 0) return std::unexpected(fmt::format("не удалось создать сокет: {}", errno_text()));
        // We hold the lock, so a socket file left here belongs to a copy that died.
        ::unlink(socket_path.c_str());
        const mode_t old_mask = ::umask(0077);
        const int bound = ::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
        ::umask(old_mask);
        if (bound != 0 || ::listen(listen_fd.get(), 4) != 0)
            return std::unexpected(fmt::format("не удалось открыть сокет {}: {}", socket_path.string(), errno_text()));
        return InstanceResult{std::make_unique<LinuxLock>(std::move(lock_fd), std::move(listen_fd), socket_path,
                                                          std::move(on_show))};
    }

private:
    std::filesystem::path runtime_dir_;
};

}  // namespace

std::string instance_socket_name(std::string_view identifier, const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) canonical = data_dir;
    return fmt::format("{}-{:016x}.sock", identifier, core::fnv1a64(canonical.string()));
}

std::unique_ptr<SingleInstance> make_linux_single_instance(std::filesystem::path runtime_dir) {
    return std::make_unique<LinuxSingleInstance>(std::move(runtime_dir));
}

}  // namespace orvane::platform
