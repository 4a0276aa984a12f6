#include "platform/installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/installed_copy.hpp"

extern char** environ;

namespace orvane::platform {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

constexpr std::string_view kStagePrefix = ".orvane-update-";

void sync_folder(const std::filesystem::path& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Gone from the disk too: a power cut right after must not bring the folder back.
void remove_stage(const std::filesystem::path& stage_dir) {
    std::error_code ec;
    std::filesystem::remove_all(stage_dir, ec);
    sync_folder(stage_dir.parent_path());
}

class LinuxInstaller final : public Installer {
public:
    std::expected<std::filesystem::path, std::string> running_file() override {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::unexpected("the running file is unknown: " + ec.message());
        std::string s = p.string();
        constexpr std::string_view kDeleted = " (deleted)";
        if (s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
        return std::filesystem::path(s);
    }

    std::expected<void, std::string> check_replaceable(const std::filesystem::path& target) override {
        struct stat file {}, dir {};
        if (::stat(target.c_str(), &file) != 0) return std::unexpected(errno_text(target.string()));
        const std::filesystem::path folder = target.parent_path();
        if (::stat(folder.c_str(), &dir) != 0) return std::unexpected(errno_text(folder.string()));
        // A distribution's copy, or one another user owns, is the package manager's to update.
        if (installed_by_package(target) || ::access(folder.c_str(), W_OK) != 0)
            return std::unexpected("this copy (" + target.string() +
                                   ") is not yours to replace; the package manager updates it");
        return {};
    }

    std::expected<std::filesystem::path, std::string> stage_file(const std::filesystem::path& target,
                                                                 std::string_view content) override {
        std::string tmpl = (target.parent_path() / (std::string(kStagePrefix) + "XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(errno_text("mkdtemp"));
        const std::filesystem::path stage_dir = tmpl;
        const std::filesystem::path staged = stage_dir / target.filename();
        auto fail = [&](const std::string& what) -> std::expected<std::filesystem::path, std::string> {
            std::string e = errno_text(what);
            remove_stage(stage_dir);
            return std::unexpected(e);
        };
        const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0) return fail(staged.string());
        size_t off = 0;
        while (off < content.size()) {
            const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                return fail("write");
            }
            off += static_cast<size_t>(n);
        }
        if (::fsync(fd) != 0) {
            ::close(fd);
            return fail("fsync");
        }
        if (::close(fd) != 0) return fail("close");
        return staged;
    }

    std::expected<void, std::string> commit_file(const std::filesystem::path& staged,
                                                 const std::filesystem::path& target) override {
        std::expected<void, std::string> out;
        if (::chmod(staged.c_str(), 0755) != 0) {
            out = std::unexpected(errno_text("chmod"));
        } else if (::rename(staged.c_str(), target.c_str()) != 0) {
            out = std::unexpected(errno_text("rename"));
        }
        // The rename, and the folder's removal, reach the disk with the folder.
        remove_stage(staged.parent_path());
        return out;
    }

    void discard_stage(const std::filesystem::path& staged) override { remove_stage(staged.parent_path()); }

    void clear_stale_stages(const std::filesystem::path& target) override {
        const std::filesystem::path folder = target.parent_path();
        std::error_code ec;
        std::vector<std::filesystem::path> stale;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Only folders of mkdtemp's form, never a link of that name.
            if (!name.starts_with(kStagePrefix) || name.size() != kStagePrefix.size() + 6) continue;
            std::error_code kind;
            if (it->symlink_status(kind).type() == std::filesystem::file_type::directory && !kind)
                stale.push_back(it->path());
        }
        for (const std::filesystem::path& dir : stale) {
            std::error_code gone;
            std::filesystem::remove_all(dir, gone);
        }
        if (!stale.empty()) sync_folder(folder);
    }

    std::expected<void, std::string> check_starts(const std::filesystem::path& staged) override {
        if (::chmod(staged.c_str(), 0700) != 0) return std::unexpected(errno_text("chmod"));
        std::string file = staged.string();
        std::string flag = "--version";
        char* argv[] = {file.data(), flag.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, staged.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return std::unexpected("the new version does not start: " + std::string(std::strerror(rc)));
        int status = 0;
        for (int waited_ms = 0;; waited_ms += 20) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) return std::unexpected(errno_text("waitpid"));
            if (waited_ms >= 10000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return std::unexpected(std::string("the new version does not start: no answer within 10 s"));
            }
            ::usleep(20000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::unexpected(std::string("the new version does not start: it ended with an error"));
        return {};
    }

    std::expected<void, std::string> launch(const std::filesystem::path& file,
                                            const std::vector<std::string>& args) override {
        std::vector<std::string> all{file.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, pipe_only;
        sigemptyset(&none);
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &pipe_only);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, file.c_str(), nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return std::unexpected(file.string() + ": " + std::strerror(rc));
        return {};
    }

    void exit_process(int code) override {
        std::cout.flush();
        std::cerr.flush();
        // Not fflush(nullptr): that also locks stdin, which the headless host's reader holds
        // while it waits for input.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
};

}  // namespace

Installer& linux_installer() {
    static LinuxInstaller installer;
    return installer;
}

}  // namespace orvane::platform
