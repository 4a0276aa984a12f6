#include "core/punycode.hpp"

#include <algorithm>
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

// Counts over label positions, and the k-th free position, in logarithmic time: the RFC's
// scans and its array insertion are quadratic in the label's length, and labels come from
// outside (browser addresses, synced rules).
class PositionCounts {
public:
    explicit PositionCounts(size_t size) : tree_(size + 1, 0) {}
    void add(size_t pos, int64_t by) {
        for (size_t i = pos + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += by;
    }
    // Marks in [0, end).
    uint64_t before(size_t end) const {
        int64_t sum = 0;
        for (size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return static_cast<uint64_t>(sum);
    }
    // The position holding the k-th mark (k from 0); every position must start marked once.
    size_t kth(uint64_t k) const {
        size_t pos = 0;
        size_t step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < tree_.size() && static_cast<uint64_t>(tree_[pos + step]) <= k) {
                pos += step;
                k -= static_cast<uint64_t>(tree_[pos]);
            }
        }
        return pos;
    }

private:
    std::vector<int64_t> tree_;
};

void write_number(std::string& out, uint32_t q, uint32_t bias) {
    for (uint32_t k = kBase;; k += kBase) {
        uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
    }
    out.push_back(encode_digit(q));
}

}  // namespace

std::optional<std::string> punycode_encode(std::string_view label) {
    std::vector<char32_t> input;
    for (size_t pos = 0; pos < label.size();) input.push_back(decode_utf8(label, pos));
    if (input.size() >= kMaxInt) return std::nullopt;

    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const auto basic = static_cast<uint32_t>(out.size());
    if (basic > 0) out.push_back(kDelimiter);

    // The extended code points in the order they are handled: by value, then by position.
    std::vector<std::pair<char32_t, uint32_t>> extended;
    PositionCounts handled_at(input.size());
    for (size_t p = 0; p < input.size(); ++p) {
        if (input[p] < 0x80) handled_at.add(p, 1);
        else extended.emplace_back(input[p], static_cast<uint32_t>(p));
    }
    std::sort(extended.begin(), extended.end());

    // delta grows by one for every handled code point passed, as in the RFC's scan; here the
    // passes are counted, and the sum is checked against 32 bits where the RFC checks each step.
    uint64_t n = kInitialN, delta = 0;
    uint32_t bias = kInitialBias, handled = basic;
    for (size_t first = 0; first < extended.size();) {
        const char32_t m = extended[first].first;
        size_t last = first;
        while (last < extended.size() && extended[last].first == m) ++last;
        delta += (m - n) * (uint64_t{handled} + 1);
        if (delta > kMaxInt) return std::nullopt;
        n = m;
        size_t from = 0;
        for (size_t j = first; j < last; ++j) {
            const uint32_t p = extended[j].second;
            delta += handled_at.before(p) - handled_at.before(from);
            if (delta > kMaxInt) return std::nullopt;
            write_number(out, static_cast<uint32_t>(delta), bias);
            bias = adapt(static_cast<uint32_t>(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
            from = p + 1;
        }
        delta += handled_at.before(input.size()) - handled_at.before(from) + 1;
        if (delta > kMaxInt) return std::nullopt;
        ++n;
        for (size_t j = first; j < last; ++j) handled_at.add(extended[j].second, 1);
        first = last;
    }
    return out;
}

std::optional<std::string> punycode_decode(std::string_view encoded) {
    size_t last_dash = encoded.rfind(kDelimiter);
    // Each inserted code point with the index it went in at; the basic part goes in first, in order.
    std::vector<std::pair<char32_t, uint32_t>> inserts;
    size_t pos = 0;
    if (last_dash != std::string_view::npos) {
        for (size_t j = 0; j < last_dash; ++j) {
            auto c = static_cast<unsigned char>(encoded[j]);
            if (c >= 0x80) return std::nullopt;
            inserts.emplace_back(c, static_cast<uint32_t>(j));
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
        if (inserts.size() >= kMaxInt) return std::nullopt;
        const auto count = static_cast<uint32_t>(inserts.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > kMaxInt - n) return std::nullopt;
        n += i / count;
        i %= count;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        inserts.emplace_back(n, i);
        ++i;
    }

    // Placed from the last insert back: an insert at index i takes the i-th place still free,
    // since everything inserted after it sits in places it no longer counts.
    const size_t total = inserts.size();
    std::vector<char32_t> output(total);
    PositionCounts free_at(total);
    for (size_t p = 0; p < total; ++p) free_at.add(p, 1);
    for (size_t k = total; k-- > 0;) {
        const size_t at = free_at.kth(inserts[k].second);
        output[at] = inserts[k].first;
        free_at.add(at, -1);
    }

    std::string out;
    for (char32_t c : output) append_utf8(out, c);
    return out;
}

}  // namespace orvane::core
