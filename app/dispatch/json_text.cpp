#include "app/dispatch/json_text.hpp"

#include <array>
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
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // A signed compare: below 0x20 takes the high bytes too, so they are masked out.
    const unsigned special =
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))) & ~high) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')))) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    if (special != 0) return false;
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
    auto copy_run = [&] {
        if (p == run) return;  // an empty view may have no data pointer for memcpy
        std::memcpy(out, run, static_cast<size_t>(p - run));
        out += p - run;
    };
    while (p < end) {
#if defined(__SSE2__)
        // Whole blocks that need no escaping are passed over sixteen bytes at a time; the first
        // that does is read byte by byte, from the lead of a letter the block before began.
        unsigned carry = 0;
        while (end - p >= 16 && json_plain_block(p, carry)) p += 16;
        if (carry) --p;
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

JsonText& JsonText::string(std::string_view s) {
    const size_t at = out_.size();
    out_.resize_and_overwrite(at + json_string_room(s.size()), [&](char* text, size_t) {
        return static_cast<size_t>(write_json_string(text + at, s) - text);
    });
    return *this;
}

JsonText& JsonText::number(int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

JsonText& JsonText::number(uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

Json json_text_answer(std::string text) {
    Json answer(Json::value_t::object);
    answer.get_ref<Json::object_t&>().emplace_back(kJsonTextMember, Json(std::move(text)));
    return answer;
}

}  // namespace orvane::app
