// Small Unicode helpers over UTF-8 text: decoding, White_Space trimming, scalar counts,
// the control-character test. Every length limit of the program counts Unicode scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the scalar at `pos` and advances `pos` past it. Malformed bytes decode as U+FFFD,
// one byte at a time, so every input makes progress.
char32_t decode_utf8(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view s);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

size_t scalar_count(std::string_view s);

// Code points below 32 and 127..159.
constexpr bool is_control_char(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }
bool has_control_char(std::string_view s);

// Changes only the letters A to Z.
std::string ascii_lower(std::string_view s);
// Full Unicode lower-casing (ICU, root locale).
std::string unicode_lower(std::string_view s);

}  // namespace orvane::core
