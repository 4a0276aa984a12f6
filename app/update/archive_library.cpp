#include "app/update/archive_library.hpp"

#include "platform/shared_library.hpp"

namespace orvane::app {
namespace {

std::expected<void, std::string> bind_all(platform::SharedLibrary& library, ArchiveLibrary& a) {
    return platform::first_failure(
        {library.bind(a.read_new, "archive_read_new"), library.bind(a.read_free, "archive_read_free"),
         library.bind(a.read_support_format_zip, "archive_read_support_format_zip"),
         library.bind(a.read_open_memory, "archive_read_open_memory"),
         library.bind(a.read_next_header, "archive_read_next_header"), library.bind(a.read_data, "archive_read_data"),
         library.bind(a.error_string, "archive_error_string"), library.bind(a.entry_pathname, "archive_entry_pathname"),
         library.bind(a.entry_filetype, "archive_entry_filetype"), library.bind(a.entry_hardlink, "archive_entry_hardlink"),
         library.bind(a.entry_symlink, "archive_entry_symlink")});
}

}  // namespace

std::expected<const ArchiveLibrary*, std::string> archive_library() {
    static platform::LibraryTable<ArchiveLibrary> table(ORVANE_ARCHIVE_SONAME, bind_all);
    return table.get();
}

}  // namespace orvane::app
