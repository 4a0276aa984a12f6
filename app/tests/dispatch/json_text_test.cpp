// JsonText's strings have the bytes dump_json gives the same text: every kind of character, and
// text that is not UTF-8, at every place around the sixteen-byte blocks the writer passes over
// whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatch/json_text.hpp"

namespace orvane::app {
namespace {

std::string written(const std::string& s) {
    std::string out;
    JsonText(out).string(s);
    return out;
}

std::string dumped(const std::string& s) { return dump_json(Json(s)); }

const std::vector<std::string> kPieces = {
    "a",          "ж",          "é",           "中",          "🙂",         "\"",          "\\",
    "\n",         "\t",         "\b",          "\f",          "\r",         std::string(1, '\0'),
    "\x01",       "\x1f",       "\x7f",        "</",          "\xff",       "\x80",        "\xd0",
    "\xe2\x82",   "\xc0\xaf",   "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xdf\xbf", "\xc2\x80",  "\xef\xbf\xbf",
    "\xf0\x90\x80\x80", "\xd0\xd0", "\xd0" "a",
};

TEST(DispatchJsonTextString, EachPieceAtEveryPlaceAroundTheBlocks) {
    for (const std::string& filler : {std::string("a"), std::string("ж"), std::string("中")}) {
        for (const std::string& piece : kPieces) {
            for (size_t before = 0; before <= 34; ++before) {
                std::string s;
                while (s.size() < before) s += filler;
                s += piece;
                for (const std::string& tail : {std::string(), std::string(17, 'b'), std::string("жжжжжжжжжж")}) {
                    const std::string t = s + tail;
                    ASSERT_EQ(written(t), dumped(t)) << "filler " << filler << ", " << before << " bytes before";
                }
            }
        }
    }
}

TEST(DispatchJsonTextString, MixedTextOfEveryLength) {
    // A fixed stream, so every run writes the same strings.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Mostly letters, so long plain runs occur, with now and then anything at all.
    const std::vector<std::string> common = {"ка", "ма", "ёж", "mi", "lo", " ", "ра", "ta"};
    for (int n = 0; n < 4000; ++n) {
        std::string s;
        const size_t parts = next() % 40;
        for (size_t i = 0; i < parts; ++i) {
            const uint64_t r = next();
            s += r % 10 == 0 ? kPieces[(r >> 8) % kPieces.size()] : common[(r >> 8) % common.size()];
        }
        ASSERT_EQ(written(s), dumped(s)) << n;
    }
}

// Numbers have dump_json's digits at every length, at both ends of each type and around every
// power of ten, where the writer's groups of eight digits begin and end.
TEST(DispatchJsonTextNumber, SameDigitsAsDumpJson) {
    std::vector<uint64_t> unsigned_values = {0, UINT64_MAX, UINT64_MAX - 1, uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1};
    uint64_t power = 1;
    for (int digits = 1; digits <= 20; ++digits) {
        for (uint64_t d : {uint64_t{0}, uint64_t{1}, uint64_t{9}})
            unsigned_values.push_back(power + d);
        unsigned_values.push_back(power - 1);
        if (digits < 20) {
            unsigned_values.push_back(power * 10 - 1);
            unsigned_values.push_back(power * 5 + power / 3);
        }
        if (digits < 20) power *= 10;
    }
    uint64_t state = 0x243F6A8885A308D3ULL;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        unsigned_values.push_back(state >> (state % 64));  // every magnitude
    }
    for (uint64_t v : unsigned_values) {
        std::string text;
        JsonText(text).number(v);
        ASSERT_EQ(text, dump_json(Json(v))) << v;
        const auto s = static_cast<int64_t>(v);
        std::string signed_text;
        JsonText(signed_text).number(s);
        ASSERT_EQ(signed_text, dump_json(Json(s))) << s;
        if (s != INT64_MIN) {
            std::string negated;
            JsonText(negated).number(-s);
            ASSERT_EQ(negated, dump_json(Json(-s))) << -s;
        }
    }
}

}  // namespace
}  // namespace orvane::app
