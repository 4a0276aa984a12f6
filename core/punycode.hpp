// Punycode (RFC 3492 with the IDNA parameters) for one host label. The "xn--" prefix is the
// callers' business; this module only converts the label body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

// The longest label either direction handles, in code points. The conversion is quadratic in
// the label's length, and labels reach it from browser addresses; real host labels stay far
// below (DNS allows 63 octets).
inline constexpr size_t kMaxPunycodeLabel = 4096;

// UTF-8 label in, ASCII out; digits are written in lower case and nothing is case-folded or
// normalised. None when the 32-bit arithmetic would overflow or the label is too long.
std::optional<std::string> punycode_encode(std::string_view label);

// The text after "xn--" in, UTF-8 out. Digits are read in either case; the basic part is copied
// as it stands. None for a non-digit, a non-ASCII basic part, a truncated number, an overflow,
// a code point that is a surrogate or beyond U+10FFFF, or too long a label.
std::optional<std::string> punycode_decode(std::string_view encoded);

}  // namespace orvane::core
