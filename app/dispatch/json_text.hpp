// JSON text written straight into a buffer, byte for byte as dump_json writes the same values:
// for a large answer read row by row, with no tree of values between the rows and the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch/json.hpp"

namespace orvane::app {

// The most a string of n bytes takes written as JSON: six for every byte (a control, \u00XX)
// and the two quotes.
constexpr size_t json_string_room(size_t n) { return 6 * n + 2; }
// Writes s at out as a JSON string, quotes included, with the bytes dump_json gives it; out has
// room for json_string_room(s.size()). Returns the end of what it wrote.
char* write_json_string(char* out, std::string_view s);

// The most a number takes written at a cursor (its sign, twenty digits, and what the eight-byte
// stores pass beyond them).
constexpr size_t kJsonNumberRoom = 24;
// Writes v at out in decimal, as dump_json writes it; out has room for kJsonNumberRoom. Returns
// the end of what it wrote.
char* write_json_number(char* out, uint64_t v);
char* write_json_number(char* out, int64_t v);
inline char* write_json_number(char* out, uint32_t v) { return write_json_number(out, uint64_t{v}); }

class JsonText {
public:
    explicit JsonText(std::string& out) : out_(out) {}

    // Punctuation and member names, written as they stand.
    JsonText& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    JsonText& raw(char c) {
        out_ += c;
        return *this;
    }
    JsonText& string(std::string_view s);
    JsonText& number(int64_t v);
    JsonText& number(uint64_t v);
    JsonText& boolean(bool v) { return raw(v ? "true" : "false"); }
    JsonText& null() { return raw("null"); }
    template <class T>
    JsonText& optional_string(const std::optional<T>& s) {
        return s ? string(*s) : null();
    }
    template <class T>
    JsonText& optional_number(const std::optional<T>& v) {
        return v ? number(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(*v)) : null();
    }

private:
    std::string& out_;
};

// An answer already written as JSON text, carried through a body's Json result untouched:
// dump_json gives the text back as it is.
Json json_text_answer(std::string text);

}  // namespace orvane::app
