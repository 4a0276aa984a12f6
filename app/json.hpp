// The JSON value of answers, arguments and payloads: ordered, because answers keep their keys
// in declaration order. Written with invalid UTF-8 replaced, never thrown on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvane::app {

using Json = nlohmann::ordered_json;

// An empty object with room for `members`. A growing object copies the members it already holds
// (their keys are const, so they cannot move): for a large answer, a deep copy of all of it.
inline Json object_with_room(size_t members) {
    Json j(Json::value_t::object);
    j.get_ref<Json::object_t&>().reserve(members);
    return j;
}

// Whether the value is an answer already written as JSON text (app/json_text.hpp).
bool is_json_text_answer(const Json& value);

inline std::string dump_json(const Json& value) {
    if (value.is_binary() && is_json_text_answer(value)) {
        const auto& bytes = value.get_binary();
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvane::app
