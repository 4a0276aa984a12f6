#include <gtest/gtest.h>

#include "core/punycode.hpp"
#include "core/text.hpp"

using namespace orvane::core;

namespace {

// RFC 3492 section 7.1. The encoded column was produced once by Python's "punycode" codec,
// which writes lower-case digits and no case annotation, as this encoder does.
struct RfcSample {
    const char* name;
    const char* unicode;
    const char* encoded;
};
const RfcSample kRfcSamples[] = {
    {"A", "\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F", "egbpdaj6bu4bxfgehfvwxn"},
    {"B", "\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {"C", "\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
    {"D", "Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
    {"E", "\u05DC\u05DE\u05D4\u05D4\u05DD\u05E4\u05E9\u05D5\u05D8\u05DC\u05D0\u05DE\u05D3\u05D1\u05E8\u05D9\u05DD\u05E2\u05D1\u05E8\u05D9\u05EA", "4dbcagdahymbxekheh6e0a7fei0b"},
    {"F", "\u092F\u0939\u0932\u094B\u0917\u0939\u093F\u0928\u094D\u0926\u0940\u0915\u094D\u092F\u094B\u0902\u0928\u0939\u0940\u0902\u092C\u094B\u0932\u0938\u0915\u0924\u0947\u0939\u0948\u0902", "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
    {"G", "\u306A\u305C\u307F\u3093\u306A\u65E5\u672C\u8A9E\u3092\u8A71\u3057\u3066\u304F\u308C\u306A\u3044\u306E\u304B", "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"H", "\uC138\uACC4\uC758\uBAA8\uB4E0\uC0AC\uB78C\uB4E4\uC774\uD55C\uAD6D\uC5B4\uB97C\uC774\uD574\uD55C\uB2E4\uBA74\uC5BC\uB9C8\uB098\uC88B\uC744\uAE4C", "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
    {"I", "\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438", "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
    {"J", "Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol", "PorqunopuedensimplementehablarenEspaol-fmd56a"},
    {"K", "T\u1EA1isaoh\u1ECDkh\u00F4ngth\u1EC3ch\u1EC9n\u00F3iti\u1EBFngVi\u1EC7t", "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
    {"L", "3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {"M", "\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"N", "Hello-Another-Way-\u305D\u308C\u305E\u308C\u306E\u5834\u6240", "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {"O", "\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", "2-u9tlzr9756bt3uc0v"},
    {"P", "Maji\u3067Koi\u3059\u308B5\u79D2\u524D", "MajiKoi5-783gue6qz075azm5e"},
    {"Q", "\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", "de-jg4avhby1noc0d"},
    {"R", "\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
    {"S", "-> $1.00 <-", "-> $1.00 <--"},
};

}  // namespace

TEST(Punycode, RfcSamplesRoundTrip) {
    for (const auto& s : kRfcSamples) {
        EXPECT_EQ(punycode_encode(s.unicode), std::optional<std::string>(s.encoded)) << s.name;
        EXPECT_EQ(punycode_decode(s.encoded), std::optional<std::string>(s.unicode)) << s.name;
    }
}

TEST(Punycode, RfcSampleWithCaseAnnotationDecodesCaseInsensitively) {
    // The RFC writes sample (I) with one upper-case digit; digits carry no case here.
    auto decoded = punycode_decode("b1abfaaepdrnnbgefbaDotcwatmq2g4l");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(unicode_lower(*decoded), unicode_lower(kRfcSamples[8].unicode));
    EXPECT_EQ(*decoded, kRfcSamples[8].unicode);
}

TEST(Punycode, DecodingKeepsBasicCaseAndReadsDigitsInEitherCase) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"bcher-kva", "b\u00FCcher"},
        {"BCHER-KVA", "B\u00FCCHER"},
        {"", ""},
        {"-", ""},
        {"abc-", "abc"},
        {"ab_c", std::nullopt},
        {"\u00E9-x", std::nullopt},      // non-ASCII before the last "-"
        {"bcher-kv", std::nullopt},      // the last digit asks for more
        {"a", "\u0080"},
        {"b", std::nullopt},             // ends inside a number
        {"zzzzzzzzzzz", std::nullopt},   // 32-bit overflow
        {"99999999999a", std::nullopt},  // weight or index overflow
        {"en32g", std::nullopt},         // decodes to U+110000
        {"dn32g", "\U0010FFFF"},
        {"ib9b", std::nullopt},          // decodes to U+D800
    };
    for (const auto& c : cases) EXPECT_EQ(punycode_decode(c.in), c.out) << c.in;
}

TEST(Punycode, EncodingEdgeCases) {
    EXPECT_EQ(punycode_encode("b\u00FCcher"), "bcher-kva");
    EXPECT_EQ(punycode_encode("B\u00DCCHER"), "BCHER-2pa") << "no case folding, digits lower case";
    EXPECT_EQ(punycode_encode(""), "");
    EXPECT_EQ(punycode_encode("abc"), "abc-");
    // (max code point - 128) * 4000 handled points does not fit in 32 bits.
    std::string long_label(4000, 'a');
    long_label += "\U0010FFFF";
    EXPECT_EQ(punycode_encode(long_label), std::nullopt);
}

namespace {

// RFC 3492's encoder as the RFC writes it, scan by scan: the yardstick for long labels.
std::string rfc_encode(const std::u32string& input) {
    auto adapt = [](uint32_t delta, uint32_t points, bool first) {
        delta = first ? delta / 700 : delta / 2;
        delta += delta / points;
        uint32_t k = 0;
        while (delta > 455) delta /= 35, k += 36;
        return k + 36 * delta / (delta + 38);
    };
    auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const auto basic = static_cast<uint32_t>(out.size());
    if (basic > 0) out.push_back('-');
    uint32_t n = 128, delta = 0, bias = 72, h = basic;
    while (h < input.size()) {
        uint32_t m = UINT32_MAX;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n) ++delta;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = 36;; k += 36) {
                uint32_t t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
                if (q < t) break;
                out.push_back(digit(t + (q - t) % (36 - t)));
                q = (q - t) / (36 - t);
            }
            out.push_back(digit(q));
            bias = adapt(delta, h + 1, h == basic);
            delta = 0;
            ++h;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

}  // namespace

TEST(Punycode, LabelsOfAnyLengthMatchTheRfcProcedure) {
    // Repeats, mixed basic letters and many distinct code points, short and long (no length
    // is refused: a label of 20,000 code points converts like any other).
    std::u32string mixed, repeats, distinct;
    uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        mixed.push_back(i % 7 == 0 ? U'a' + (x >> 16) % 26 : 0x430 + (x >> 16) % 64);
    }
    for (int i = 0; i < 5000; ++i) repeats.push_back(i % 3 == 0 ? U'\u00FC' : U'\u044F');
    for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) distinct.push_back(c);
    for (const std::u32string* label : {&mixed, &repeats}) {
        auto encoded = punycode_encode(utf8(*label));
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, rfc_encode(*label));
        EXPECT_EQ(punycode_decode(*encoded), utf8(*label));
    }
    auto encoded = punycode_encode(utf8(distinct));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(punycode_decode(*encoded), utf8(distinct));
    EXPECT_EQ(punycode_decode(std::string(10000, 'a') + "-"), std::string(10000, 'a'));
}
