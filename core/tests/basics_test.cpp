#include <gtest/gtest.h>

#include "core/date.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

using namespace orvane::core;

TEST(Time, FormatsAndParsesInstants) {
    EXPECT_EQ(format_utc(UtcTime{0, 0}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_utc(UtcTime{-1, 0}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(format_rfc3339(UtcTime{1767323045, 120000000}), "2026-01-02T03:04:05.12Z");
    struct Case {
        const char* text;
        std::optional<int64_t> secs;
        uint32_t nanos;
    } cases[] = {
        {"2026-01-02T03:04:05Z", 1767323045, 0},
        {"2026-01-02T03:04:05.5Z", 1767323045, 500000000},
        {"2026-01-02T05:04:05+02:00", 1767323045, 0},
        {"2026-01-02 03:04:05Z", 1767323045, 0},
        {"2026-02-30T03:04:05Z", std::nullopt, 0},
        {"2026-01-02T03:04:05", std::nullopt, 0},
        {"2026-01-02T03:04:05Zx", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto t = parse_utc(c.text);
        ASSERT_EQ(t.has_value(), c.secs.has_value()) << c.text;
        if (t) {
            EXPECT_EQ(t->secs, *c.secs) << c.text;
            EXPECT_EQ(t->nanos, c.nanos) << c.text;
        }
    }
}

TEST(Time, DifferencesNeverGoNegativeAsLengths) {
    UtcTime a{100, 900'000'000}, b{220, 100'000'000};
    EXPECT_EQ(duration_between(a, b), (Duration{119, 200'000'000}));
    EXPECT_EQ(duration_between(b, a), Duration{});
    EXPECT_EQ(whole_secs_between(a, b), 119);
    EXPECT_EQ(whole_secs_between(b, a), -119);
    EXPECT_EQ(saturating_sub(Duration{1, 0}, Duration{2, 0}), Duration{});
    EXPECT_EQ(saturating_add(Duration{UINT64_MAX, 0}, Duration{1, 0}).secs, UINT64_MAX);
    EXPECT_EQ(add_duration(a, Duration{0, 200'000'000}), (UtcTime{101, 100'000'000}));
}

TEST(Date, ParsesOnlyRealDatesAndWritesThemPadded) {
    struct Case {
        const char* text;
        const char* written;  // nullptr: refused
    } cases[] = {
        {"2024-2-29", "2024-02-29"}, {"2023-02-29", nullptr}, {"0001-01-01", "0001-01-01"},
        {"0000-01-01", nullptr},     {"99999-01-01", nullptr}, {"2024-001-01", nullptr},
        {"2024-12-31", "2024-12-31"}, {"2024-13-01", nullptr}, {"2024-1-1x", nullptr},
    };
    for (const auto& c : cases) {
        auto d = parse_date(c.text);
        ASSERT_EQ(d.has_value(), c.written != nullptr) << c.text;
        if (d) {
            EXPECT_EQ(format_date(*d), c.written);
        }
    }
    EXPECT_FALSE(next_day(Date{9999, 12, 31}).has_value());
    EXPECT_EQ(format_date(*next_day(Date{2024, 2, 28})), "2024-02-29");
    EXPECT_FALSE(prev_day(Date{1, 1, 1}).has_value());
}

TEST(Date, LocalDaysFollowTheOffset) {
    UtcTime t = *parse_utc("2026-03-01T22:30:00Z");
    EXPECT_EQ(format_date(local_date(t, 0)), "2026-03-01");
    EXPECT_EQ(format_date(local_date(t, 3 * 3600)), "2026-03-02");
    EXPECT_EQ(format_date(local_date(*parse_utc("1969-12-31T23:59:59Z"), 0)), "1969-12-31");
    EXPECT_EQ(format_utc(local_midnight(Date{2026, 3, 2}, 3 * 3600)), "2026-03-01T21:00:00Z");
    EXPECT_EQ(iso_weekday(Date{2026, 12, 14}), 0u);  // a Monday
    EXPECT_EQ(day_ref(Date{2026, 3, 2}), 20260302);
}

TEST(Text, TrimsWhiteSpaceByUnicodeProperty) {
    EXPECT_EQ(trim_white_space("\u00a0\u3000 a b\t\u2029"), "a b");
    EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space_start("  x "), "x ");
    EXPECT_EQ(trim_white_space_end("  x "), "  x");
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Text, CountsScalarsAndControlCharacters) {
    EXPECT_EQ(scalar_count("Личное"), 6u);
    EXPECT_EQ(scalar_count("a😀"), 2u);
    EXPECT_TRUE(has_control_char("a\x7f"));
    EXPECT_TRUE(has_control_char("a\u0085"));
    EXPECT_FALSE(has_control_char("a\u00a0"));
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD ok"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
    EXPECT_EQ(ascii_lower("ÄBc"), "Äbc");
    EXPECT_EQ(unicode_lower("ÄBЁ"), "äbё");
}

TEST(Hash, Fnv1a64MatchesReferenceValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ((fnv1a64("") % 9'000'000 + 1) * 1'000'000'000ULL, 5'656'038'000'000'000ULL);
}

TEST(Time, NanosSinceTheEpochFloorToWholeSeconds) {
    EXPECT_EQ(utc_from_unix_nanos(1'500'000'000), (UtcTime{1, 500'000'000}));
    EXPECT_EQ(utc_from_unix_nanos(-1), (UtcTime{-1, 999'999'999}));
    EXPECT_EQ(utc_from_unix_nanos(-1'000'000'000), (UtcTime{-1, 0}));
}

TEST(Time, LogTimeTakesTheFewestFractionDigitsInEitherForm) {
    const UtcTime base = *parse_utc("2025-01-02T03:04:05Z");
    struct Case {
        uint32_t nanos;
        const char* fraction;
    } cases[] = {{0, ""}, {500'000'000, ".500"}, {123'456'000, ".123456"}, {123'456'789, ".123456789"}, {1, ".000000001"}};
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_time({base.secs, c.nanos}), std::string("2025-01-02T03:04:05") + c.fraction + "+00:00");
        EXPECT_EQ(format_log_time({base.secs, c.nanos}, TimeSuffix::Z), std::string("2025-01-02T03:04:05") + c.fraction + "Z");
    }
    EXPECT_EQ(parse_utc_relaxed("2025-01-02T03:04:05 UTC"), base);
    EXPECT_EQ(parse_utc_relaxed("2025-01-02T03:04:05.5uTc"), (UtcTime{base.secs, 500'000'000}));
    EXPECT_FALSE(parse_utc("2025-01-02T03:04:05UTC"));
    EXPECT_FALSE(parse_utc_relaxed("2025-01-02T03:04:05UT"));
}
