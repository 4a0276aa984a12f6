// Pieces of statement text made from names. Only plain identifiers ever reach statement text, and
// always double-quoted, so a name read from a file cannot change what a statement does.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::storage {

// [A-Za-z_][A-Za-z0-9_]*
constexpr bool is_plain_identifier(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

// "name"; callers check is_plain_identifier first, so no quote needs doubling.
inline std::string quote_identifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    out += name;
    out += '"';
    return out;
}

// Statement text put together in a constant expression, for constant_text below: appends past
// its room fail the build, as any constant expression that reads out of bounds does.
struct TextBuffer {
    std::array<char, 1024> chars{};
    size_t size = 0;
    constexpr TextBuffer& operator<<(std::string_view text) {
        for (const char c : text) chars[size++] = c;
        return *this;
    }
    // A character would otherwise be written as its number.
    TextBuffer& operator<<(char) = delete;
    // A number of no sign, in decimal.
    constexpr TextBuffer& operator<<(unsigned n) {
        std::array<char, 10> digits{};
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) chars[size++] = digits[--count];
        return *this;
    }
};

// The text that `make`, a constexpr function returning a TextBuffer, puts together, kept as a
// constant of its own length with a NUL after it.
template <auto make>
struct ConstantText {
    static constexpr TextBuffer built = make();
    static constexpr std::array<char, built.size + 1> chars = [] {
        std::array<char, built.size + 1> out{};
        for (size_t i = 0; i < built.size; ++i) out[i] = built.chars[i];
        return out;
    }();
};
template <auto make>
inline constexpr std::string_view constant_text{ConstantText<make>::chars.data(), ConstantText<make>::chars.size() - 1};

}  // namespace orvane::storage
