#include "platform/request_reader.hpp"

namespace orvane::platform {

bool json_nests_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::expected<nlohmann::ordered_json, std::string> read_request(std::string_view text) {
    // The parser would stop at a NUL and run what came before it.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNotAnObject));
    if (json_nests_deeper_than(text, kMaxRequestDepth)) return std::unexpected(std::string(kTooDeep));
    nlohmann::ordered_json msg = nlohmann::ordered_json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return std::unexpected(std::string(kNotAnObject));
    return msg;
}

}  // namespace orvane::platform
