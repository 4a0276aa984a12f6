// The one reader of a request as it arrives from outside: a headless input line, a page's
// socket message or its script message. It refuses what no page sends before any host copies
// or prints the value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::platform {

// Copying and printing a JSON value recurse once per level, so a few tens of thousands of
// levels exhaust the stack. Pages send a handful; saved views and notifications nest less
// than ten.
inline constexpr size_t kMaxRequestDepth = 512;

inline constexpr std::string_view kNotAnObject = "bad request: a line must be one JSON object";
inline constexpr std::string_view kTooDeep = "bad request: JSON nests deeper than 512 levels";

// Whether the arrays and objects of `text` nest deeper than `limit` (strings are skipped, the
// text need not be valid JSON).
bool json_nests_deeper_than(std::string_view text, size_t limit);

// The request object, or the "bad request: ..." text to answer with: a NUL byte anywhere,
// nesting deeper than kMaxRequestDepth, text that is not JSON, or a value that is no object.
std::expected<nlohmann::ordered_json, std::string> read_request(std::string_view text);

}  // namespace orvane::platform
