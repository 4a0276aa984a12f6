// Files that are whole or absent: written under a temporary name beside their target, synced,
// then moved into place and the move synced with the folder, so a crash, a kill or a full disk
// never leaves a cut-short file under the real name, and an answer given after a write holds
// across a power cut. Errors are the system's codes (their message() is strerror's text).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace orvane::platform {

enum class OnExisting {
    replace,  // an existing target is replaced in one step
    keep,     // an existing target stays; the write fails with EEXIST
};

struct FileWrite {
    OnExisting existing = OnExisting::replace;
    unsigned mode = 0644;  // the new file's permission bits, less the umask
    // false: the file and the folder are not synced here; the caller syncs once for a batch
    // (sync_file_system). The file still appears whole or not at all under its name.
    bool sync = true;
};

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::span<const uint8_t> bytes, FileWrite how = {});
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                                           FileWrite how = {});

// The temporary name a write into `target` uses: hidden, beside it, and the same for every
// write, so what an interrupted run left is found and replaced by the next.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Moves a finished, synced `from` to `to` in one step and syncs the folder. With keep, an
// existing `to` is left alone (EEXIST) and `from` stays.
std::expected<void, std::error_code> move_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     OnExisting existing);

// fsync of a regular file's or a folder's contents.
std::expected<void, std::error_code> sync_path(const std::filesystem::path& path);
// Everything written on the file system that holds `path` (one call for a batch of files).
std::expected<void, std::error_code> sync_file_system(const std::filesystem::path& path);

}  // namespace orvane::platform
