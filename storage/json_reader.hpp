// The core's checked JSON reader with the storage error type: record readers of stored text
// place their errors in the text with it.
#pragma once

#include <string>
#include <string_view>

#include "core/json_checked.hpp"
#include "storage/storage_error.hpp"

namespace orvane::storage {

struct CheckedJson : core::CheckedJson {
    // Invalid "{problem} at line L, column C", placed at the end of the value at `path`.
    StorageError value_error(const std::string& path, std::string_view problem) const;
    StorageError key_error(const std::string& path, std::string_view problem) const;
};

using core::json_kind;
using core::json_pointer_child;

// Parses `text`; a syntax error, anything but white space after the value, or a member given
// twice in one object is Invalid with the place.
Result<CheckedJson> read_checked_json(std::string_view text);

}  // namespace orvane::storage
