// A connection setting held only for the length of one bulk read of a large profile, then put
// back, so the program does not keep a large profile's pages mapped for its whole life. A pragma
// that fails only leaves the connection as it was.
#pragma once

#include "storage/store.hpp"

namespace orvane::storage {

// Reads the file through a memory map: for an operation that reads the whole file once (the
// full-text check, a page copy), a page read then costs no system call.
class MappedReads {
public:
    explicit MappedReads(Store& store) : store_(store) { (void)store_.exec("PRAGMA mmap_size = 1073741824"); }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;
    ~MappedReads() { (void)store_.exec("PRAGMA mmap_size = 0"); }

private:
    Store& store_;
};

}  // namespace orvane::storage
