// A JSON reader for text the program stored itself: one value with only white space around it,
// no member given twice, nesting within a limit, and the place of every value kept, so that a
// record reader built on it can say where in the text a value is wrong ("... at line 2, column 7").
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace orvane::core {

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
};

// The member `name` appended to a JSON pointer.
std::string json_pointer_child(std::string_view parent, std::string_view name);

// Parses `text`; a syntax error, anything but white space after the value, a member given twice
// in one object, or arrays and objects nested deeper than `max_depth` fail with the place.
std::expected<CheckedJson, std::string> read_checked_json(
    std::string_view text, size_t max_depth = std::numeric_limits<size_t>::max());

// The same value without the places of its values, for text that is nearly always sound: nothing
// where read_checked_json would refuse the text (bad syntax, trailing text, a BOM, a member given
// twice, nesting deeper than `max_depth`); read it again with read_checked_json for the reason.
std::optional<nlohmann::ordered_json> read_plain_json(std::string_view text, size_t max_depth);

// "unknown field `key` of record R"; a key that is not a short plain name is left out, since it
// may be anything the sender typed.
std::string unknown_member_text(std::string_view key, std::string_view record);

// "string", "number", ... for the messages.
std::string json_kind(const nlohmann::ordered_json& v);

}  // namespace orvane::core
