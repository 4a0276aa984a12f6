#include "platform/file_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/hash.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

std::error_code write_all(int fd, std::span<const uint8_t> bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return std::error_code(EIO, std::generic_category());
        off += static_cast<size_t>(n);
    }
    return {};
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// A file system that cannot refuse to replace in one step (no RENAME_NOREPLACE, no hard links)
// gets the check and the move as two steps; only this program writes these names.
std::error_code move_keeping(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) return last_error();
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return std::error_code(EEXIST, std::generic_category());
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code move_file(const fs::path& from, const fs::path& to, OnExisting existing) {
    if (existing == OnExisting::keep) return move_keeping(from, to);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
    // Named by a hash of the name, so a target whose name is near the length limit gets one too.
    char name[40];
    std::snprintf(name, sizeof name, ".orvane-%016llx.tmp",
                  static_cast<unsigned long long>(core::fnv1a64(target.filename().string())));
    return folder_of(target) / name;
}

std::expected<void, std::error_code> sync_path(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::error_code ec;
    if (::fsync(fd) != 0) ec = last_error();
    ::close(fd);
    if (ec) return std::unexpected(ec);
    return {};
}

std::expected<void, std::error_code> sync_file_system(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::error_code ec;
    if (::syncfs(fd) != 0) ec = last_error();
    ::close(fd);
    if (ec) return std::unexpected(ec);
    return {};
}

std::expected<void, std::error_code> move_into_place(const fs::path& from, const fs::path& to, OnExisting existing) {
    if (std::error_code ec = move_file(from, to, existing)) return std::unexpected(ec);
    // The new name reaches the disk with its folder.
    return sync_path(folder_of(to));
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::span<const uint8_t> bytes,
                                                           FileWrite how) {
    const fs::path tmp = temporary_path_for(target);
    // What an interrupted write left under this name is replaced; a link planted there is not
    // followed. The file is new, so its mode is `mode` less the umask.
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, how.mode & 07777);
    if (fd < 0) return std::unexpected(last_error());
    std::error_code ec = write_all(fd, bytes);
    if (!ec && how.sync && ::fsync(fd) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (!ec) ec = move_file(tmp, target, how.existing);
    if (ec) {
        ::unlink(tmp.c_str());
        return std::unexpected(ec);
    }
    if (how.sync) return sync_path(folder_of(target));
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& target, std::string_view text,
                                                           FileWrite how) {
    return write_file_atomically(
        target, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), how);
}

}  // namespace orvane::platform
