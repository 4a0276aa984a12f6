#include "core/punycode.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "core/text.hpp"

namespace orvane::core {

namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTmin = 1;
constexpr uint32_t kTmax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr char kDelimiter = '-';
constexpr uint32_t kMaxInt = std::numeric_limits<uint32_t>::max();

uint32_t adapt(uint32_t delta, uint32_t num_points, bool first_time) {
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / num_points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
    if (k <= bias) return kTmin;
    if (k >= bias + kTmax) return kTmax;
    return k - bias;
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// kBase when the byte is no digit.
uint32_t decode_digit(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 26;
    return kBase;
}

}  // namespace

std::optional<std::string> punycode_encode(std::string_view label) {
    std::vector<char32_t> input;
    for (size_t pos = 0; pos < label.size();) {
        if (input.size() == kMaxPunycodeLabel) return std::nullopt;
        input.push_back(decode_utf8(label, pos));
    }

    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const auto basic = static_cast<uint32_t>(out.size());
    if (basic > 0) out.push_back(kDelimiter);
    const auto total = static_cast<uint32_t>(input.size());

    uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
    while (handled < total) {
        uint32_t m = kMaxInt;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                uint32_t t = threshold(k, bias);
                if (q < t) break;
                out.push_back(encode_digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        if (++delta == 0) return std::nullopt;
        ++n;
    }
    return out;
}

std::optional<std::string> punycode_decode(std::string_view encoded) {
    size_t last_dash = encoded.rfind(kDelimiter);
    std::vector<char32_t> output;
    size_t pos = 0;
    if (last_dash != std::string_view::npos) {
        for (size_t j = 0; j < last_dash; ++j) {
            auto c = static_cast<unsigned char>(encoded[j]);
            if (c >= 0x80 || output.size() == kMaxPunycodeLabel) return std::nullopt;
            output.push_back(c);
        }
        pos = last_dash + 1;
    }

    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (pos < encoded.size()) {
        const uint32_t old_i = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= encoded.size()) return std::nullopt;
            uint32_t digit = decode_digit(encoded[pos++]);
            if (digit >= kBase) return std::nullopt;
            if (digit > (kMaxInt - i) / w) return std::nullopt;
            i += digit * w;
            uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMaxInt / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        if (output.size() == kMaxPunycodeLabel) return std::nullopt;
        const auto count = static_cast<uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > kMaxInt - n) return std::nullopt;
        n += i / count;
        i %= count;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, n);
        ++i;
    }

    std::string out;
    for (char32_t c : output) append_utf8(out, c);
    return out;
}

}  // namespace orvane::core
