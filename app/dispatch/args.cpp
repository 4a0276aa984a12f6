// Argument decoding: one decoder per type word, the failure frame, and the record registry.
#include "app/dispatch/args.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json_checked.hpp"

namespace orvane::app {

std::string_view json_type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer";
        case Json::value_t::number_float: return "floating-point number";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "binary data";
    }
}

std::string unknown_field(std::string_view key, std::string_view record) { return core::unknown_member_text(key, record); }

namespace {

std::string expected_name(const ArgType& t) {
    switch (t.kind) {
        case ArgKind::text: return "a string";
        case ArgKind::boolean: return "a boolean";
        case ArgKind::i64: return "a 64-bit integer";
        case ArgKind::u64: return "a 64-bit unsigned integer";
        case ArgKind::u32: return "a 32-bit unsigned integer";
        case ArgKind::json: return "any JSON value";
        case ArgKind::enumeration: {
            std::string s = "one of";
            const EnumSpec* e = find_enum(t.name);
            for (size_t i = 0; e != nullptr && i < e->values.size(); ++i)
                s += fmt::format("{} `{}`", i == 0 ? "" : ",", e->values[i]);
            return s;
        }
        case ArgKind::record: return fmt::format("record {} (an object or an array of its fields)", t.name);
    }
    return "a value";
}

std::string type_mismatch(const Json& v, const ArgType& t) {
    return fmt::format("invalid type: {}, expected {}", json_type_name(v), expected_name(t));
}

std::string out_of_range(const Json& v, const ArgType& t) {
    const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
    return fmt::format("invalid value: {}, expected {}", negative ? "negative integer" : "integer out of range",
                       expected_name(t));
}

struct RecordRegistry {
    std::mutex mu;
    std::map<std::string, std::vector<RecordField>, std::less<>> records;
    std::map<std::string, RecordReader, std::less<>> readers;
    RecordRegistry() {
        records["DurationsInput"] = {{"focus_secs", "u32"},
                                     {"break_short_secs", "u32"},
                                     {"break_long_secs", "u32"},
                                     {"long_break_every", "u32"}};
        records["Shot"] = {{"data", "text"}};
    }
};

RecordRegistry& registry() {
    static RecordRegistry r;
    return r;
}

std::expected<Json, std::string> decode_record(const ArgType& t, const Json& v) {
    std::vector<RecordField> fields;
    RecordReader reader;
    {
        RecordRegistry& r = registry();
        std::lock_guard lock(r.mu);
        if (auto own = r.readers.find(t.name); own != r.readers.end()) reader = own->second;
    }
    if (reader) return reader(v);
    {
        RecordRegistry& r = registry();
        std::lock_guard lock(r.mu);
        auto it = r.records.find(t.name);
        if (it == r.records.end()) return std::unexpected(fmt::format("record {} cannot be read here", t.name));
        fields = it->second;
    }
    if (!v.is_object() && !v.is_array()) return std::unexpected(type_mismatch(v, t));
    if (v.is_object()) {
        // A member the record does not have is refused, not skipped: a page that sends one
        // expects it to be stored.
        for (const auto& [key, _] : v.items()) {
            bool known = false;
            for (const RecordField& f : fields) known = known || f.name == key;
            if (!known) return std::unexpected(unknown_field(key, t.name));
        }
    } else if (v.size() > fields.size()) {
        return std::unexpected(
            fmt::format("invalid length {}, expected record {} with {} fields", v.size(), t.name, fields.size()));
    }
    Json out = Json::object();
    for (size_t i = 0; i < fields.size(); ++i) {
        const RecordField& f = fields[i];
        const std::optional<ArgType> ft = parse_type_word(f.type);
        if (!ft) return std::unexpected(fmt::format("record {} has a bad field `{}`", t.name, f.name));
        const Json* raw = nullptr;
        if (v.is_object()) {
            auto it = v.find(f.name);
            if (it != v.end()) raw = &*it;
        } else if (i < v.size()) {
            raw = &v[i];
        }
        if (raw == nullptr) {
            if (!ft->optional) {
                if (v.is_array())
                    return std::unexpected(fmt::format("invalid length {}, expected record {} with {} fields", v.size(),
                                                       t.name, fields.size()));
                return std::unexpected(fmt::format("missing field `{}` of record {}", f.name, t.name));
            }
            out[std::string(f.name)] = nullptr;
            continue;
        }
        auto fv = decode_value(*ft, *raw);
        if (!fv) return std::unexpected(fmt::format("field `{}` of record {}: {}", f.name, t.name, fv.error()));
        out[std::string(f.name)] = std::move(*fv);
    }
    return out;
}

std::expected<Json, std::string> decode_scalar(const ArgType& t, const Json& v) {
    switch (t.kind) {
        case ArgKind::text:
            if (!v.is_string()) return std::unexpected(type_mismatch(v, t));
            return v;
        case ArgKind::boolean:
            if (!v.is_boolean()) return std::unexpected(type_mismatch(v, t));
            return v;
        case ArgKind::i64:
            if (!v.is_number_integer()) return std::unexpected(type_mismatch(v, t));
            if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return std::unexpected(out_of_range(v, t));
            return Json(v.get<int64_t>());
        case ArgKind::u64:
        case ArgKind::u32: {
            if (!v.is_number_integer()) return std::unexpected(type_mismatch(v, t));
            if (!v.is_number_unsigned()) {
                if (v.get<int64_t>() < 0) return std::unexpected(out_of_range(v, t));
                return Json(static_cast<uint64_t>(v.get<int64_t>()));
            }
            if (t.kind == ArgKind::u32 && v.get<uint64_t>() > 0xFFFFFFFFull) return std::unexpected(out_of_range(v, t));
            return Json(v.get<uint64_t>());
        }
        case ArgKind::json: return v;
        case ArgKind::enumeration: {
            // A name, or an object whose one key is the name with the value null.
            const std::string* word = nullptr;
            if (v.is_string()) {
                word = &v.get_ref<const std::string&>();
            } else if (v.is_object()) {
                if (v.size() != 1 || !v.begin().value().is_null())
                    return std::unexpected(std::string("invalid type: map, expected map with a single key"));
                word = &v.begin().key();
            } else {
                return std::unexpected(fmt::format("invalid type: {}, expected string or map", json_type_name(v)));
            }
            const EnumSpec* e = find_enum(t.name);
            for (std::string_view name : e->values)
                if (name == *word) return Json(*word);
            return std::unexpected(fmt::format("unknown variant, expected {}", expected_name(t)));
        }
        case ArgKind::record: return decode_record(t, v);
    }
    return std::unexpected(std::string("unknown type"));
}

[[noreturn]] void wrong_use(std::string_view key, std::string_view what) {
    throw std::logic_error(fmt::format("argument `{}` read as {}", key, what));
}

}  // namespace

std::expected<Json, std::string> decode_value(const ArgType& type, const Json& value) {
    if (type.optional && value.is_null()) {
        if (type.default_u32) return Json(static_cast<uint64_t>(*type.default_u32));
        return Json(nullptr);
    }
    if (!type.list) return decode_scalar(type, value);
    if (!value.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected an array", json_type_name(value)));
    ArgType element = type;
    element.list = false;
    element.optional = false;
    Json out = Json::array();
    for (size_t i = 0; i < value.size(); ++i) {
        auto ev = decode_scalar(element, value[i]);
        if (!ev) return std::unexpected(fmt::format("element {}: {}", i, ev.error()));
        out.push_back(std::move(*ev));
    }
    return out;
}

void register_record(std::string_view name, std::vector<RecordField> fields) {
    RecordRegistry& r = registry();
    std::lock_guard lock(r.mu);
    r.records[std::string(name)] = std::move(fields);
}

void register_record(std::string_view name, RecordReader reader) {
    RecordRegistry& r = registry();
    std::lock_guard lock(r.mu);
    r.readers[std::string(name)] = std::move(reader);
}

std::expected<Args, std::string> decode_args(const CommandSpec& entry, const Json& args, bool raw_bytes) {
    Args out;
    for (const ArgSpec& a : entry.arguments()) {
        const ArgType type = *parse_type_word(a.type);  // checked when the table was compiled
        auto fail = [&](const std::string& error) {
            return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", a.key, entry.name, error));
        };
        if (raw_bytes)
            return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    entry.name, a.key));
        const Json* raw = nullptr;
        if (args.is_object()) {
            auto it = args.find(a.key);
            if (it != args.end()) raw = &*it;
        }
        if (raw == nullptr) {
            if (!type.optional) return fail(fmt::format("command {} missing required key {}", entry.name, a.key));
            out.add(a.key, type.default_u32 ? Json(static_cast<uint64_t>(*type.default_u32)) : Json(nullptr));
            continue;
        }
        auto v = decode_value(type, *raw);
        if (!v) return fail(v.error());
        out.add(a.key, std::move(*v));
    }
    return out;
}

const Json& Args::value(std::string_view key) const {
    for (const auto& [k, v] : values_)
        if (k == key) return v;
    wrong_use(key, "a key the command does not declare");
}

const std::string& Args::text(std::string_view key) const {
    const Json& v = value(key);
    if (!v.is_string()) wrong_use(key, "text");
    return v.get_ref<const std::string&>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
    const Json& v = value(key);
    if (v.is_null()) return std::nullopt;
    return text(key);
}

bool Args::flag(std::string_view key) const {
    const Json& v = value(key);
    if (v.is_null()) return false;
    if (!v.is_boolean()) wrong_use(key, "boolean");
    return v.get<bool>();
}

int64_t Args::i64(std::string_view key) const {
    const Json& v = value(key);
    if (!v.is_number_integer()) wrong_use(key, "i64");
    return v.get<int64_t>();
}

std::optional<int64_t> Args::opt_i64(std::string_view key) const {
    if (value(key).is_null()) return std::nullopt;
    return i64(key);
}

uint64_t Args::u64(std::string_view key) const {
    const Json& v = value(key);
    if (!v.is_number_unsigned()) wrong_use(key, "u64");
    return v.get<uint64_t>();
}

std::optional<uint64_t> Args::opt_u64(std::string_view key) const {
    if (value(key).is_null()) return std::nullopt;
    return u64(key);
}

uint32_t Args::u32(std::string_view key) const {
    const uint64_t v = u64(key);
    if (v > 0xFFFFFFFFull) wrong_use(key, "u32");
    return static_cast<uint32_t>(v);
}

std::optional<uint32_t> Args::opt_u32(std::string_view key) const {
    if (value(key).is_null()) return std::nullopt;
    return u32(key);
}

std::vector<int64_t> Args::i64_list(std::string_view key) const {
    const Json& v = value(key);
    if (!v.is_array()) wrong_use(key, "list");
    std::vector<int64_t> out;
    out.reserve(v.size());
    for (const Json& e : v) out.push_back(e.get<int64_t>());
    return out;
}

std::vector<std::string> Args::text_list(std::string_view key) const {
    const Json& v = value(key);
    if (!v.is_array()) wrong_use(key, "list");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& e : v) out.push_back(e.get<std::string>());
    return out;
}

}  // namespace orvane::app
