#include "core/time.hpp"

#include <limits>

#include "core/date.hpp"

namespace orvane::core {

Duration saturating_add(Duration a, Duration b) {
    uint64_t secs = a.secs;
    uint32_t nanos = a.nanos + b.nanos;
    uint64_t carry = 0;
    if (nanos >= kNanosPerSec) {
        nanos -= kNanosPerSec;
        carry = 1;
    }
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    if (b.secs > max - secs || carry > max - secs - b.secs) return {max, kNanosPerSec - 1};
    return {secs + b.secs + carry, nanos};
}

Duration saturating_sub(Duration a, Duration b) {
    if (a <= b) return {};
    uint64_t secs = a.secs - b.secs;
    uint32_t nanos;
    if (a.nanos >= b.nanos) {
        nanos = a.nanos - b.nanos;
    } else {
        nanos = a.nanos + kNanosPerSec - b.nanos;
        secs -= 1;
    }
    return {secs, nanos};
}

Duration duration_between(UtcTime from, UtcTime to) {
    if (to <= from) return {};
    // to > from, so the seconds difference is at least 0; compute in unsigned to avoid overflow.
    uint64_t secs = static_cast<uint64_t>(to.secs) - static_cast<uint64_t>(from.secs);
    uint32_t nanos;
    if (to.nanos >= from.nanos) {
        nanos = to.nanos - from.nanos;
    } else {
        nanos = to.nanos + kNanosPerSec - from.nanos;
        secs -= 1;
    }
    return {secs, nanos};
}

int64_t whole_secs_between(UtcTime from, UtcTime to) {
    if (to >= from) return static_cast<int64_t>(duration_between(from, to).secs);
    return -static_cast<int64_t>(duration_between(to, from).secs);
}

UtcTime add_duration(UtcTime t, Duration d) {
    uint32_t nanos = t.nanos + d.nanos;
    int64_t carry = 0;
    if (nanos >= kNanosPerSec) {
        nanos -= kNanosPerSec;
        carry = 1;
    }
    return {t.secs + static_cast<int64_t>(d.secs) + carry, nanos};
}

UtcTime add_secs(UtcTime t, int64_t secs) { return {t.secs + secs, t.nanos}; }

UtcTime utc_from_unix_nanos(int64_t nanos) {
    int64_t secs = nanos / kNanosPerSec;
    int64_t rest = nanos % kNanosPerSec;
    if (rest < 0) {
        rest += kNanosPerSec;
        --secs;
    }
    return {secs, static_cast<uint32_t>(rest)};
}

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
    Date date;
    int hour, minute, second;
};

Civil civil_of(int64_t secs) {
    int64_t days = floor_div(secs, 86400);
    int64_t rest = secs - days * 86400;
    return {date_from_days(days), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

void put_digits(std::string& out, int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
    out += digits;
}

std::string format_base(UtcTime t) {
    Civil c = civil_of(t.secs);
    std::string out;
    out.reserve(32);
    put_digits(out, c.date.year, 4);
    out.push_back('-');
    put_digits(out, c.date.month, 2);
    out.push_back('-');
    put_digits(out, c.date.day, 2);
    out.push_back('T');
    put_digits(out, c.hour, 2);
    out.push_back(':');
    put_digits(out, c.minute, 2);
    out.push_back(':');
    put_digits(out, c.second, 2);
    return out;
}

bool digits_at(std::string_view s, size_t pos, size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string format_utc(UtcTime t) { return format_base(t) + "Z"; }

std::string format_rfc3339(UtcTime t) {
    std::string out = format_base(t);
    if (t.nanos != 0) {
        std::string frac = std::to_string(t.nanos);
        frac.insert(0, 9 - frac.size(), '0');
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out + "Z";
}

namespace {

bool is_utc_word(std::string_view s) {
    return s.size() == 3 && (s[0] | 0x20) == 'u' && (s[1] | 0x20) == 't' && (s[2] | 0x20) == 'c';
}

std::optional<UtcTime> parse_instant(std::string_view s, bool relaxed_offset) {
    int y, mo, d, h, mi, se;
    if (!digits_at(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, mo) || s[7] != '-' ||
        !digits_at(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits_at(s, 11, 2, h) ||
        s[13] != ':' || !digits_at(s, 14, 2, mi) || s[16] != ':' || !digits_at(s, 17, 2, se))
        return std::nullopt;
    if (!is_valid_date(y, mo, d) || h > 23 || mi > 59 || se > 60) return std::nullopt;
    size_t pos = 19;
    uint32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        uint32_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += static_cast<uint32_t>(s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    int64_t offset = 0;
    if (relaxed_offset) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    if (relaxed_offset && is_utc_word(s.substr(pos))) {
        pos += 3;
    } else if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits_at(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits_at(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    int64_t days = days_from_date(Date{y, static_cast<unsigned>(mo), static_cast<unsigned>(d)});
    int64_t secs = days * 86400 + h * 3600 + mi * 60 + std::min(se, 59) - offset;
    return UtcTime{secs, nanos};
}

}  // namespace

std::optional<UtcTime> parse_utc(std::string_view s) { return parse_instant(s, false); }

std::optional<UtcTime> parse_utc_relaxed(std::string_view s) { return parse_instant(s, true); }

std::string format_log_time(UtcTime t, TimeSuffix suffix) {
    std::string out = format_base(t);
    if (t.nanos != 0) {
        uint32_t value = t.nanos;
        int digits = 9;
        if (t.nanos % 1'000'000 == 0) value /= 1'000'000, digits = 3;
        else if (t.nanos % 1'000 == 0) value /= 1'000, digits = 6;
        out.push_back('.');
        put_digits(out, static_cast<int>(value), digits);
    }
    out += suffix == TimeSuffix::Z ? "Z" : "+00:00";
    return out;
}

}  // namespace orvane::core
