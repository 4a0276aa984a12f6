// A JSON reader for text the program stored itself: one value with only white space around it,
// no member given twice, and the place of every value kept, so that a record reader built on it
// can say where in the text a value is wrong ("... at line 2, column 7").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "storage/storage_error.hpp"

namespace orvane::storage {

struct CheckedJson {
    // Objects keep their members in the order of the text.
    nlohmann::ordered_json value;
    // Byte offsets just past the end of each value and of each member's name, by JSON pointer
    // ("" for the whole text, "/filters/status" for a member, "/0/kind" inside an array).
    std::unordered_map<std::string, size_t> value_end;
    std::unordered_map<std::string, size_t> key_end;
    std::string_view text;

    // " at line L, column C" for a byte offset (the column counts bytes, as the parser's own
    // messages do).
    std::string where(size_t offset) const;
    // Invalid "{problem} at line L, column C", placed at the end of the value at `path`.
    StorageError value_error(const std::string& path, std::string_view problem) const;
    StorageError key_error(const std::string& path, std::string_view problem) const;
};

// The member `name` appended to a JSON pointer.
std::string json_pointer_child(std::string_view parent, std::string_view name);

// Parses `text`; a syntax error, anything but white space after the value, or a member given
// twice in one object is Invalid with the place.
Result<CheckedJson> read_checked_json(std::string_view text);

// "string", "number", ... for the messages.
std::string json_kind(const nlohmann::ordered_json& v);

}  // namespace orvane::storage
