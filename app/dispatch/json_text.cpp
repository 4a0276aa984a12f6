#include "app/dispatch/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::app {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence that starts at p (lead byte 0x80 or above) as
// the serializer's decoder accepts it: no overlong forms, no surrogates, nothing above
// U+10FFFF; 0 when it is not one.
size_t sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else return 0;
    if (static_cast<size_t>(end - p) <= n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i <= n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n + 1;
}

// The bytes a plain run stops at: controls, the quote, the backslash, and every non-ASCII lead
// or continuation byte (checked as a sequence).
constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    return t;
}();

}  // namespace

#if defined(__SSE2__)
namespace {

// Whether the 16 bytes at p need nothing done to them: printable ASCII other than the quote and
// the backslash, and two-byte UTF-8 letters (Cyrillic, most of Latin and Greek) complete within
// them, or begun in the block before (carry: its last byte was a lead). Anything else (controls,
// the two escaped characters, longer sequences, bytes no UTF-8 text has) is left to the byte
// by byte reading. carry is set for the next block.
bool json_plain_block(const unsigned char* p, unsigned& carry) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Controls are the bytes an unsigned maximum with 0x1f leaves at 0x1f.
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1f)), _mm_set1_epi8(0x1f)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    if (_mm_movemask_epi8(special) != 0) return false;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) return carry == 0;
    const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))), _mm_set1_epi8(static_cast<char>(0x80)))));
    // Leads of two-byte sequences, 0xC2..0xDF, are -62..-33 as signed bytes.
    const unsigned lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
    if ((lead | cont) != high || (((lead << 1) | carry) & 0xFFFFu) != cont) return false;
    carry = lead >> 15;
    return true;
}

}  // namespace
#endif

char* write_json_string(char* out, std::string_view s) {
    char* const mark = out;
    *out++ = '"';
    const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = begin + s.size();
    const auto* run = begin;  // start of the bytes not yet copied
    const auto* p = begin;
    // A short text (a priority, a stamp's part) of plain ASCII is copied as it is checked.
    if (s.size() < 16) {
        while (p < end && !kStops[*p]) *out++ = static_cast<char>(*p++);
        if (p == end) {
            *out++ = '"';
            return out;
        }
        run = p;
    }
    auto copy_run = [&] {
        if (p == run) return;  // an empty view may have no data pointer for memcpy
        std::memcpy(out, run, static_cast<size_t>(p - run));
        out += p - run;
    };
    while (p < end) {
#if defined(__SSE2__)
        // Whole blocks that need no escaping are copied sixteen bytes at a time as they are
        // checked; the first that does is read byte by byte, from the lead of a letter the block
        // before began.
        copy_run();
        unsigned carry = 0;
        while (end - p >= 16 && json_plain_block(p, carry)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            p += 16;
            out += 16;
        }
        if (carry) --p, --out;
        run = p;
        // A last part shorter than a block is checked as the block that ends the text, the bytes
        // already written among them (plain, so written as they are) written again in place. The
        // byte before that block tells whether it begins inside a letter.
        if (p < end && end - p < 16 && end - begin >= 16) {
            const auto* last = end - 16;
            unsigned in = last > begin && last[-1] >= 0xC2 && last[-1] <= 0xDF;
            if (json_plain_block(last, in) && in == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (p - last)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(last)));
                out += end - p;
                p = run = end;
                break;
            }
        }
        const auto* const slow_end = end - p > 16 ? p + 16 : end;
#else
        const auto* const slow_end = end;
#endif
        while (p < slow_end) {
            if (!kStops[*p]) {
                ++p;
                continue;
            }
            if (*p >= 0xC2 && *p <= 0xDF && end - p > 1 && (p[1] & 0xC0) == 0x80) {
                p += 2;  // the common two-byte letter, checked in place
                continue;
            }
            if (*p >= 0x80) {
                const size_t n = sequence_length(p, end);
                if (n == 0) {
                    // Text that is not well-formed goes through the serializer itself, which
                    // replaces the bad bytes its own way (three bytes for one at most).
                    const std::string dumped = dump_json(Json(std::string(s)));
                    std::memcpy(mark, dumped.data(), dumped.size());
                    return mark + dumped.size();
                }
                p += n;
                continue;
            }
            copy_run();
            const unsigned char c = *p++;
            run = p;
            *out++ = '\\';
            switch (c) {
                case '\b': *out++ = 'b'; break;
                case '\t': *out++ = 't'; break;
                case '\n': *out++ = 'n'; break;
                case '\f': *out++ = 'f'; break;
                case '\r': *out++ = 'r'; break;
                case '"': *out++ = '"'; break;
                case '\\': *out++ = '\\'; break;
                default:
                    std::memcpy(out, "u00", 3);
                    out[3] = kHex[c >> 4];
                    out[4] = kHex[c & 0xF];
                    out += 5;
            }
        }
    }
    copy_run();
    *out++ = '"';
    return out;
}

namespace {

// The eight decimal digits of v < 10^8 as the values 0..9, the first in the lowest byte: the four
// halves, quarters and digits split at once in the lanes of one word (quotients by 100 and by 10
// as exact products for numbers this small).
uint64_t eight_digits(uint64_t v) {
    const uint64_t halves = (v / 10000) | ((v % 10000) << 32);
    const uint64_t tops = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
    const uint64_t quarters = ((halves - 100 * tops) << 16) | tops;
    const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
    return tens | ((quarters - 10 * tens) << 8);
}

constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;

}  // namespace

char* write_json_number(char* out, uint64_t v) {
    if constexpr (std::endian::native != std::endian::little) {
        return std::to_chars(out, out + kJsonNumberRoom, v).ptr;
    } else {
        if (v < 10) {
            *out = static_cast<char>('0' + v);
            return out + 1;
        }
        if (v < 100) {
            out[0] = static_cast<char>('0' + v / 10);
            out[1] = static_cast<char>('0' + v % 10);
            return out + 2;
        }
        // The leading part without its zeros, then whole groups of eight.
        auto put_head = [&](uint64_t head) {
            const uint64_t digits = eight_digits(head);
            const int zeros = std::countr_zero(digits) / 8;
            const uint64_t text = (digits >> (8 * zeros)) + kAsciiZeros;
            std::memcpy(out, &text, 8);
            out += 8 - zeros;
        };
        auto put_eight = [&](uint64_t group) {
            const uint64_t text = eight_digits(group) + kAsciiZeros;
            std::memcpy(out, &text, 8);
            out += 8;
        };
        constexpr uint64_t k8 = 100'000'000, k16 = k8 * k8;
        if (v < k8) {
            put_head(v);
        } else if (v < k16) {
            put_head(v / k8);
            put_eight(v % k8);
        } else {
            put_head(v / k16);
            put_eight(v / k8 % k8);
            put_eight(v % k8);
        }
        return out;
    }
}

char* write_json_number(char* out, int64_t v) {
    if (v >= 0) return write_json_number(out, static_cast<uint64_t>(v));
    *out = '-';
    return write_json_number(out + 1, 0 - static_cast<uint64_t>(v));
}

JsonText& JsonText::string(std::string_view s) {
    const size_t at = out_.size();
    out_.resize_and_overwrite(at + json_string_room(s.size()), [&](char* text, size_t) {
        return static_cast<size_t>(write_json_string(text + at, s) - text);
    });
    return *this;
}

JsonText& JsonText::number(int64_t v) {
    char buf[kJsonNumberRoom];
    out_.append(buf, write_json_number(buf, v));
    return *this;
}

JsonText& JsonText::number(uint64_t v) {
    char buf[kJsonNumberRoom];
    out_.append(buf, write_json_number(buf, v));
    return *this;
}

Json json_text_answer(std::string text) {
    Json answer(Json::value_t::object);
    answer.get_ref<Json::object_t&>().emplace_back(kJsonTextMember, Json(std::move(text)));
    return answer;
}

}  // namespace orvane::app
