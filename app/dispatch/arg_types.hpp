// The type words of the command table and what each accepts: parsed at compile time, so a table
// row with an unknown word does not build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane::app {

enum class ArgKind : uint8_t { text, boolean, i64, u64, u32, json, enumeration, record };

struct ArgType {
    ArgKind kind = ArgKind::text;
    bool list = false;
    bool optional = false;
    std::string_view name;               // the enumeration's or record's name
    std::optional<uint32_t> default_u32; // "u32?=1": what an absent value becomes
};

// The enumerations that arguments may name, with their accepted texts.
struct EnumSpec {
    std::string_view name;
    std::span<const std::string_view> values;
};

inline constexpr std::array<std::string_view, 4> kSegmentKindNames = {"focus", "break_short", "break_long", "custom"};
inline constexpr std::array<std::string_view, 10> kAccountActionNames = {
    "devices",  "backups",      "create_backup", "versions",         "restore_version",
    "restore_backup", "revoke_device", "conflicts", "resolve_conflict", "preview_backup"};
inline constexpr std::array<std::string_view, 2> kSearchScopeNames = {"tasks", "notes"};

// A saved task view's conditions.
inline constexpr std::array<std::string_view, 3> kViewStatusNames = {"open", "done", "any"};
inline constexpr std::array<std::string_view, 5> kViewDateNames = {"any", "none", "today", "week", "overdue"};
inline constexpr std::array<std::string_view, 3> kViewEstimateNames = {"any", "none", "set"};

inline constexpr std::array<EnumSpec, 6> kEnums = {{
    {"SegmentKind", kSegmentKindNames},
    {"Action", kAccountActionNames},
    {"SearchScope", kSearchScopeNames},
    {"ViewStatus", kViewStatusNames},
    {"ViewDate", kViewDateNames},
    {"ViewEstimate", kViewEstimateNames},
}};

constexpr const EnumSpec* find_enum(std::string_view name) {
    for (const EnumSpec& e : kEnums)
        if (e.name == name) return &e;
    return nullptr;
}

constexpr std::optional<ArgType> parse_type_word(std::string_view w) {
    ArgType t;
    if (auto eq = w.find("?="); eq != std::string_view::npos) {
        uint64_t v = 0;
        std::string_view digits = w.substr(eq + 2);
        if (digits.empty()) return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(c - '0');
            if (v > 0xFFFFFFFFull) return std::nullopt;
        }
        t.default_u32 = static_cast<uint32_t>(v);
        w = w.substr(0, eq + 1);
    }
    if (w.ends_with('?')) {
        t.optional = true;
        w.remove_suffix(1);
    }
    if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
        t.list = true;
        w = w.substr(1, w.size() - 2);
    }
    if (w.empty()) return std::nullopt;
    if (w == "text") t.kind = ArgKind::text;
    else if (w == "bool") t.kind = ArgKind::boolean;
    else if (w == "i64") t.kind = ArgKind::i64;
    else if (w == "u64") t.kind = ArgKind::u64;
    else if (w == "u32") t.kind = ArgKind::u32;
    else if (w == "json") t.kind = ArgKind::json;
    else if (find_enum(w) != nullptr) {
        t.kind = ArgKind::enumeration;
        t.name = w;
    } else if (w.front() >= 'A' && w.front() <= 'Z') {
        for (char c : w)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
        t.kind = ArgKind::record;
        t.name = w;
    } else {
        return std::nullopt;
    }
    if (t.default_u32 && (t.kind != ArgKind::u32 || t.list || !t.optional)) return std::nullopt;
    return t;
}

}  // namespace orvane::app
