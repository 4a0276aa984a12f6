// Character helpers shared by the markup sources. Lines are mostly ASCII, so White_Space is
// answered without ICU there, and trimming the end looks only at the end.
#pragma once

#include <string_view>

#include "core/text.hpp"

namespace orvane::core::markup_scan {

// What a shortened text ends with, and what a snippet's cut ends are marked with.
inline constexpr std::string_view kEllipsis = "\u2026";

inline bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return is_white_space(c);
}

// The scalar that ends just before `pos`; U+FFFD for malformed bytes, 0 at the start.
inline char32_t scalar_before(std::string_view s, size_t pos) {
    if (pos == 0) return 0;
    auto b = static_cast<unsigned char>(s[pos - 1]);
    if (b < 0x80) return b;
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    char32_t c = decode_utf8(s, p);
    return p == pos ? c : kReplacementChar;
}

// The scalar that starts at `pos`; 0 at the end.
inline char32_t scalar_at(std::string_view s, size_t pos) {
    if (pos >= s.size()) return 0;
    auto b = static_cast<unsigned char>(s[pos]);
    return b < 0x80 ? b : decode_utf8(s, pos);
}

inline std::string_view trim_start(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        char32_t c = static_cast<unsigned char>(s[pos]) < 0x80 ? static_cast<unsigned char>(s[next++]) : decode_utf8(s, next);
        if (!is_space(c)) break;
        pos = next;
    }
    return s.substr(pos);
}

// A well-formed scalar read backwards is the one forward decoding meets, since its lead byte
// can never be taken as part of an earlier sequence.
inline std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        char32_t c = scalar_before(s, end);
        if (!is_space(c)) break;
        size_t len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        end -= len;
    }
    return s.substr(0, end);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace orvane::core::markup_scan
