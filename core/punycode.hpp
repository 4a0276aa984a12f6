// Punycode (RFC 3492 with the IDNA parameters) for one host label. The "xn--" prefix is the
// callers' business; this module only converts the label body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

// UTF-8 label in, ASCII out; digits are written in lower case and nothing is case-folded or
// normalised. None when the 32-bit arithmetic would overflow. Any length
// is taken; the work grows as n log n with the label.
std::optional<std::string> punycode_encode(std::string_view label);

// The text after "xn--" in, UTF-8 out. Digits are read in either case; the basic part is copied
// as it stands. None for a non-digit, a non-ASCII basic part, a truncated number, an overflow,
// or a code point that is a surrogate or beyond U+10FFFF.
std::optional<std::string> punycode_decode(std::string_view encoded);

}  // namespace orvane::core
