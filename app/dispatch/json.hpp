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

// An answer already written as JSON text (app/dispatch/json_text.hpp) is an object of one member under
// this name, which no answer's own member has: the text goes out as it is.
inline const std::string kJsonTextMember{"\0json-text", 10};
inline const std::string* json_text_of(const Json& value) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    const auto& member = *value.get_ref<const Json::object_t&>().begin();
    return member.first == kJsonTextMember ? member.second.get_ptr<const std::string*>() : nullptr;
}

inline std::string dump_json(const Json& value) {
    if (const std::string* text = json_text_of(value)) return *text;
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The same, taking the text of an answer already written rather than copying it.
inline std::string dump_json(Json&& value) {
    if (const std::string* text = json_text_of(value)) return std::move(*const_cast<std::string*>(text));
    return dump_json(static_cast<const Json&>(value));
}

}  // namespace orvane::app
