// Decoding of a call's argument object by the command table: key by key in declaration order,
// stopping at the first failure with "invalid args `{key}` for command `{name}`: {error}".
// Failure texts name JSON types only, never a value, so passwords and codes cannot leak.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch/arg_types.hpp"
#include "app/dispatch/commands_table.hpp"
#include "app/dispatch/json.hpp"

namespace orvane::app {

// The decoded arguments of one call, by key. Absent optional values are null; records come as
// objects with their snake_case fields whatever form the page sent. Asking for a key the
// command does not declare, or for the wrong type, is a programming fault (std::logic_error).
class Args {
public:
    void add(std::string_view key, Json value) { values_.emplace_back(key, std::move(value)); }

    const Json& value(std::string_view key) const;
    bool has(std::string_view key) const { return !value(key).is_null(); }

    const std::string& text(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    // A boolean; an absent optional one reads as false.
    bool flag(std::string_view key) const;
    int64_t i64(std::string_view key) const;
    std::optional<int64_t> opt_i64(std::string_view key) const;
    uint64_t u64(std::string_view key) const;
    std::optional<uint64_t> opt_u64(std::string_view key) const;
    uint32_t u32(std::string_view key) const;
    std::optional<uint32_t> opt_u32(std::string_view key) const;
    std::vector<int64_t> i64_list(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;

private:
    std::vector<std::pair<std::string_view, Json>> values_;
};

// A record an argument may carry: its fields in declaration order with their type words.
struct RecordField {
    std::string_view name;
    std::string_view type;
};

// Records are registered by the module that owns them; decoding a record nobody registered
// fails. DurationsInput and Shot are known from the start.
void register_record(std::string_view name, std::vector<RecordField> fields);
// A record with its own reader (defaults, refused nulls): the reader gets the raw value and
// answers the decoded value or the refusal's text.
using RecordReader = std::function<std::expected<Json, std::string>(const Json&)>;
void register_record(std::string_view name, RecordReader reader);

// Decodes `args` (the parsed argument object; not an object counts as having no keys) for
// `entry`. `raw_bytes` marks a call that carried bytes instead of JSON.
std::expected<Args, std::string> decode_args(const CommandSpec& entry, const Json& args, bool raw_bytes = false);

// "string", "integer", ... for refusals: the kind alone, never the value that was sent.
std::string_view json_type_name(const Json& v);

// The refusal of a member a record does not have. The member is named only when it reads like
// a field name: anything else may be a typed secret pasted into the wrong place.
std::string unknown_field(std::string_view key, std::string_view record);

// The decoding of one value by a type word, without the "invalid args" frame (for records and
// tests). Returns the normalized value or the reader's description of the mismatch.
std::expected<Json, std::string> decode_value(const ArgType& type, const Json& value);

}  // namespace orvane::app
