// UTC instants and unsigned durations with nanosecond precision, and their text forms.
// The core never reads a clock: callers pass the time in.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

inline constexpr uint32_t kNanosPerSec = 1'000'000'000;

// An unsigned length: whole seconds and nanoseconds below one second.
struct Duration {
    uint64_t secs = 0;
    uint32_t nanos = 0;

    static constexpr Duration from_secs(uint64_t s) { return {s, 0}; }
    auto operator<=>(const Duration&) const = default;
};

// Sum; saturates at the largest value instead of wrapping.
Duration saturating_add(Duration a, Duration b);
// a - b, zero when b is larger.
Duration saturating_sub(Duration a, Duration b);

// An instant in UTC: seconds since 1970-01-01T00:00:00Z (may be negative) and nanoseconds.
struct UtcTime {
    int64_t secs = 0;
    uint32_t nanos = 0;

    static constexpr UtcTime from_unix(int64_t s, uint32_t n = 0) { return {s, n}; }
    auto operator<=>(const UtcTime&) const = default;
};

// An instant from nanoseconds since the epoch (what the system clock counts), floored to whole seconds.
UtcTime utc_from_unix_nanos(int64_t nanos);

// to - from as a length; a negative difference counts as zero.
Duration duration_between(UtcTime from, UtcTime to);
// Whole seconds of to - from, truncated toward zero (negative when to is earlier).
int64_t whole_secs_between(UtcTime from, UtcTime to);
UtcTime add_duration(UtcTime t, Duration d);
UtcTime add_secs(UtcTime t, int64_t secs);

// "%Y-%m-%dT%H:%M:%SZ", the form every stored instant and time window uses.
std::string format_utc(UtcTime t);
// RFC 3339 with the nanoseconds kept ("2026-01-02T03:04:05.123456789Z"; no fraction when zero).
std::string format_rfc3339(UtcTime t);
// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and "Z" or "+hh:mm"/"-hh:mm"
// ("t" and a space are taken for "T"); nullopt when the text is not such an instant.
std::optional<UtcTime> parse_utc(std::string_view text);
// parse_utc, and also spaces before the offset and the offset written as the word "UTC" in any
// letter case: the form other programs' JSON date-times may take.
std::optional<UtcTime> parse_utc_relaxed(std::string_view text);

enum class TimeSuffix : uint8_t { PlusZero, Z };
// UTC RFC 3339 with the fraction only when not zero, in 3, 6 or 9 digits, the fewest that show
// it exactly: 2025-01-02T03:04:05.123+00:00 (log lines, ordered rows), or with "Z" (timer state).
std::string format_log_time(UtcTime t, TimeSuffix suffix = TimeSuffix::PlusZero);

}  // namespace orvane::core
