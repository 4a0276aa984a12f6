// The JSON value of answers, arguments and payloads: ordered, because answers keep their keys
// in declaration order. Written with invalid UTF-8 replaced, never thrown on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvane::app {

using Json = nlohmann::ordered_json;

inline std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvane::app
