// Pieces of statement text made from names. Only plain identifiers ever reach statement text, and
// always double-quoted, so a name read from a file cannot change what a statement does.
#pragma once

#include <string>
#include <string_view>

namespace orvane::storage {

// [A-Za-z_][A-Za-z0-9_]*
constexpr bool is_plain_identifier(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

// "name"; callers check is_plain_identifier first, so no quote needs doubling.
inline std::string quote_identifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    out += name;
    out += '"';
    return out;
}

}  // namespace orvane::storage
