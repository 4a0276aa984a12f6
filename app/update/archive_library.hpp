// libarchive, opened when an update's zip is first read rather than by the loader at every start.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <string>

namespace orvane::app {

// The entry points the zip reader calls, each with libarchive's own type.
struct ArchiveLibrary {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_zip) read_support_format_zip = nullptr;
    decltype(&archive_read_open_memory) read_open_memory = nullptr;
    decltype(&archive_read_next_header) read_next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_symlink) entry_symlink = nullptr;
};

// The library, loaded on the first call (from any thread); the error says why it could not be.
std::expected<const ArchiveLibrary*, std::string> archive_library();

}  // namespace orvane::app
