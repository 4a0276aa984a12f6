#include "core/pomodoro_json.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/date.hpp"
#include "core/json_checked.hpp"

namespace orvane::core {

using Json = JsonValue;

namespace {

// ---- writing ------------------------------------------------------------------------------

Json time_json(UtcTime t) { return format_log_time(t, TimeSuffix::Z); }

template <class T>
Json opt_json(const std::optional<T>& v, Json (*f)(const T&)) {
    return v ? f(*v) : Json(nullptr);
}

Json duration_json(const Duration& d) {
    Json o = Json::object();
    o["secs"] = d.secs;
    o["nanos"] = d.nanos;
    return o;
}

Json kind_json(const SegmentKind& k) { return std::string(to_text(k)); }
Json strings_json(const std::vector<std::string>& list) {
    Json a = Json::array();
    for (const auto& s : list) a.push_back(s);
    return a;
}
Json opt_time_json(const std::optional<UtcTime>& t) { return t ? time_json(*t) : Json(nullptr); }
Json opt_kind_json(const std::optional<SegmentKind>& k) { return k ? kind_json(*k) : Json(nullptr); }
Json opt_i64_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json durations_json(const Durations& d) {
    Json o = Json::object();
    o["focus_secs"] = d.focus_secs;
    o["break_short_secs"] = d.break_short_secs;
    o["break_long_secs"] = d.break_long_secs;
    o["long_break_every"] = d.long_break_every;
    return o;
}

Json custom_json(const CustomSegment& c) {
    Json o = Json::object();
    o["enabled"] = c.enabled;
    o["name"] = c.name;
    o["duration_secs"] = c.duration_secs;
    o["after_stage"] = c.after_stage ? Json(*c.after_stage) : Json(nullptr);
    o["autostart"] = c.autostart;
    o["blocked_apps"] = strings_json(c.blocked_apps);
    o["blocked_sites"] = strings_json(c.blocked_sites);
    return o;
}

Json windows_json(const WindowsProfileAccess& w) {
    Json o = Json::object();
    o["grace_secs"] = w.grace_secs;
    o["unknown_url_policy"] = std::string(to_text(w.unknown_url_policy));
    o["focus_sites"] = strings_json(w.focus_sites);
    o["focus_apps"] = strings_json(w.focus_apps);
    o["break_sites"] = strings_json(w.break_sites);
    o["break_apps"] = strings_json(w.break_apps);
    return o;
}

Json profile_json(const TimerProfile& p) {
    Json o = Json::object();
    o["id"] = p.id;
    o["name"] = p.name;
    o["revision"] = p.revision;
    o["position"] = p.position;
    o["deleted"] = p.deleted;
    o["durations"] = durations_json(p.durations);
    o["autostart_focus"] = p.autostart_focus;
    o["autostart_break"] = p.autostart_break;
    o["custom_segment"] = custom_json(p.custom_segment);
    o["windows"] = opt_json(p.windows, windows_json);
    return o;
}

Json span_json(const TimeSpan& s) {
    Json o = Json::object();
    o["started_at"] = time_json(s.started_at);
    o["ended_at"] = time_json(s.ended_at);
    return o;
}

Json return_to_json(const ReturnTo& r) {
    Json o = Json::object();
    o["active"] = r.active;
    o["awaiting"] = opt_kind_json(r.awaiting);
    o["awaiting_since"] = opt_time_json(r.awaiting_since);
    return o;
}

Json segment_json(const OpenSegment& s) {
    Json o = Json::object();
    o["custom_name"] = s.custom_name ? Json(*s.custom_name) : Json(nullptr);
    o["kind"] = kind_json(s.kind);
    o["task_id"] = opt_i64_json(s.task_id);
    o["planned"] = opt_json(s.planned, duration_json);
    o["elapsed"] = duration_json(s.elapsed);
    o["paused"] = s.paused;
    o["started_at"] = time_json(s.started_at);
    o["last_tick"] = time_json(s.last_tick);
    Json spans = Json::array();
    for (const auto& sp : s.spans) spans.push_back(span_json(sp));
    o["spans"] = std::move(spans);
    o["recorded_elapsed"] = duration_json(s.recorded_elapsed);
    o["sleep_paused"] = s.sleep_paused;
    return o;
}

Json machine_json(const Machine& m) {
    Json o = Json::object();
    o["timer_profile"] = opt_json(m.timer_profile, profile_json);
    o["pending_profile"] = opt_json(m.pending_profile, profile_json);
    o["custom_segment"] = custom_json(m.custom_segment);
    o["custom_resume"] = opt_kind_json(m.custom_resume);
    o["custom_used"] = m.custom_used;
    o["cycle_stage"] = m.cycle_stage;
    o["return_to"] = opt_json(m.return_to, return_to_json);
    o["durations"] = durations_json(m.durations);
    o["autostart_focus"] = m.autostart_focus;
    o["autostart_break"] = m.autostart_break;
    o["session_active"] = m.session_active;
    o["current"] = opt_json(m.current, segment_json);
    o["awaiting"] = opt_kind_json(m.awaiting);
    o["focus_streak"] = m.focus_streak;
    o["chain"] = m.chain;
    o["awaiting_since"] = opt_time_json(m.awaiting_since);
    o["mended"] = m.mended;
    o["chain_lost"] = m.chain_lost ? Json(std::string(to_text(*m.chain_lost))) : Json(nullptr);
    o["hold"] = duration_json(m.hold);
    o["sticky_task"] = opt_i64_json(m.sticky_task);
    o["last_kind"] = kind_json(m.last_kind);
    o["last_seen"] = opt_time_json(m.last_seen);
    o["gap"] = std::string(to_text(m.gap));
    o["companion"] = m.companion;
    o["shared_owner"] = m.shared_owner;
    return o;
}

Json snapshot_json(const TimerSnapshot& s) {
    Json o = Json::object();
    o["timer_profile"] = timer_profile_ref_to_value(s.timer_profile);
    o["pending_profile"] = timer_profile_ref_to_value(s.pending_profile);
    o["custom_name"] = s.custom_name ? Json(*s.custom_name) : Json(nullptr);
    Json c = Json::object();
    c["enabled"] = s.custom_segment.enabled;
    c["name"] = s.custom_segment.name;
    c["duration_secs"] = s.custom_segment.duration_secs;
    c["after_stage"] = s.custom_segment.after_stage ? Json(*s.custom_segment.after_stage) : Json(nullptr);
    c["autostart"] = s.custom_segment.autostart;
    c["blocked_count"] = s.custom_segment.blocked_count;
    o["custom_segment"] = std::move(c);
    o["mode"] = std::string(to_text(s.mode));
    o["elapsed_secs"] = s.elapsed_secs;
    o["sleep_paused"] = s.sleep_paused;
    o["active"] = s.active;
    o["kind"] = opt_kind_json(s.kind);
    o["awaiting"] = opt_kind_json(s.awaiting);
    o["paused"] = s.paused;
    o["remaining_secs"] = s.remaining_secs;
    o["planned_secs"] = s.planned_secs;
    o["task_id"] = opt_i64_json(s.task_id);
    o["focus_streak"] = s.focus_streak;
    o["chain"] = s.chain;
    o["chain_hold_secs"] = s.chain_hold_secs ? Json(*s.chain_hold_secs) : Json(nullptr);
    o["chain_mended"] = s.chain_mended;
    o["chain_lost"] = s.chain_lost ? Json(std::string(to_text(*s.chain_lost))) : Json(nullptr);
    o["hold_secs"] = s.hold_secs;
    o["enforcement_active"] = s.enforcement_active;
    return o;
}

void append_json(std::string& out, const Json& v) { out += v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ---- reading ------------------------------------------------------------------------------

using Ok = std::expected<void, std::string>;

// Where a value stands: placed in the text when read from text, bare when read from a value.
struct Reader {
    const CheckedJson* doc = nullptr;
    // Arguments from a page refuse members the records do not have; stored and synced forms skip
    // them, so that a newer version's members never make a state unreadable.
    bool refuse_unknown = false;

    std::string at(const std::string& path) const {
        if (doc == nullptr) return {};
        auto it = doc->value_end.find(path);
        return doc->where(it == doc->value_end.end() ? doc->text.size() : it->second);
    }
    std::unexpected<std::string> fail(const std::string& path, std::string problem) const {
        return std::unexpected(problem + at(path));
    }
    std::unexpected<std::string> type(const std::string& path, const Json& v, std::string_view expected) const {
        return fail(path, fmt::format("invalid type: {}, expected {}", json_kind(v), expected));
    }
};

std::string child(const std::string& path, std::string_view name) { return json_pointer_child(path, name); }
std::string child(const std::string& path, size_t index) { return json_pointer_child(path, std::to_string(index)); }

JsonRead<bool> read_bool(const Reader& r, const std::string& path, const Json& v) {
    if (!v.is_boolean()) return r.type(path, v, "a boolean");
    return v.get<bool>();
}

template <class T>
JsonRead<T> read_int(const Reader& r, const std::string& path, const Json& v) {
    constexpr std::string_view name = std::is_same_v<T, uint8_t>    ? "u8"
                                      : std::is_same_v<T, uint32_t> ? "u32"
                                      : std::is_same_v<T, uint64_t> ? "u64"
                                                                    : "i64";
    if (v.is_number_unsigned()) {
        uint64_t x = v.get<uint64_t>();
        if (x > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return r.fail(path, fmt::format("invalid value: integer `{}`, expected {}", x, name));
        return static_cast<T>(x);
    }
    if (v.is_number_integer()) {
        int64_t x = v.get<int64_t>();
        if constexpr (std::is_signed_v<T>) return static_cast<T>(x);
        return r.fail(path, fmt::format("invalid value: integer `{}`, expected {}", x, name));
    }
    return r.type(path, v, name);
}

JsonRead<std::string> read_string(const Reader& r, const std::string& path, const Json& v) {
    if (!v.is_string()) return r.type(path, v, "a string");
    return v.get<std::string>();
}

JsonRead<std::vector<std::string>> read_strings(const Reader& r, const std::string& path, const Json& v) {
    if (!v.is_array()) return r.type(path, v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        auto s = read_string(r, child(path, i), v[i]);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

JsonRead<UtcTime> read_time(const Reader& r, const std::string& path, const Json& v) {
    if (!v.is_string()) return r.type(path, v, "an RFC 3339 date-time");
    auto t = parse_utc_relaxed(v.get_ref<const std::string&>());
    // Written back in UTC, an instant must keep a four-digit year.
    static const int64_t kFirst = days_from_date(Date{1, 1, 1}) * 86400;
    static const int64_t kLast = days_from_date(Date{9999, 12, 31}) * 86400 + 86399;
    if (t && (t->secs < kFirst || t->secs > kLast)) t.reset();
    if (!t) return r.fail(path, fmt::format("invalid value: {}, expected an RFC 3339 date-time", json_kind(v)));
    return *t;
}

JsonRead<Duration> duration_parts(const Reader& r, const std::string& path, uint64_t secs, uint64_t nanos) {
    const uint64_t carry = nanos / kNanosPerSec;
    if (secs > std::numeric_limits<uint64_t>::max() - carry) return r.fail(path, "overflow in Duration");
    return Duration{secs + carry, static_cast<uint32_t>(nanos % kNanosPerSec)};
}

JsonRead<Duration> read_duration(const Reader& r, const std::string& path, const Json& v) {
    if (v.is_array()) {
        if (v.size() != 2)
            return r.fail(path, fmt::format("invalid length {}, expected struct Duration with 2 elements", v.size()));
        auto s = read_int<uint64_t>(r, child(path, 0), v[0]);
        if (!s) return std::unexpected(s.error());
        auto n = read_int<uint32_t>(r, child(path, 1), v[1]);
        if (!n) return std::unexpected(n.error());
        return duration_parts(r, path, *s, *n);
    }
    if (!v.is_object()) return r.type(path, v, "struct Duration");
    std::optional<uint64_t> secs;
    std::optional<uint32_t> nanos;
    for (const auto& [key, val] : v.items()) {
        if (key == "secs") {
            auto s = read_int<uint64_t>(r, child(path, key), val);
            if (!s) return std::unexpected(s.error());
            secs = *s;
        } else if (key == "nanos") {
            auto n = read_int<uint32_t>(r, child(path, key), val);
            if (!n) return std::unexpected(n.error());
            nanos = *n;
        }
    }
    if (!secs) return r.fail(path, "missing field `secs`");
    if (!nanos) return r.fail(path, "missing field `nanos`");
    return duration_parts(r, path, *secs, *nanos);
}

template <class E, size_t N>
using Names = std::array<std::pair<std::string_view, E>, N>;

constexpr Names<SegmentKind, 4> kKinds{{{"focus", SegmentKind::focus},
                                        {"break_short", SegmentKind::break_short},
                                        {"break_long", SegmentKind::break_long},
                                        {"custom", SegmentKind::custom}}};
constexpr Names<GapPolicy, 2> kGaps{{{"sleep", GapPolicy::sleep}, {"continue", GapPolicy::continue_}}};
constexpr Names<ChainLoss, 2> kLosses{{{"hold", ChainLoss::hold}, {"abort", ChainLoss::abort}}};
constexpr Names<UnknownUrlPolicy, 2> kUrlPolicies{{{"skip", UnknownUrlPolicy::skip}, {"block", UnknownUrlPolicy::block}}};

template <class E, size_t N>
std::string expected_names(const Names<E, N>& names) {
    if constexpr (N == 1) return fmt::format("`{}`", names[0].first);
    if constexpr (N == 2) return fmt::format("`{}` or `{}`", names[0].first, names[1].first);
    std::string out = "one of ";
    for (size_t i = 0; i < N; ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i].first);
    return out;
}

// A name, or an object whose one member is a name with the value null.
template <class E, size_t N>
JsonRead<E> read_enum(const Reader& r, const std::string& path, const Json& v, const Names<E, N>& names) {
    const std::string* word = nullptr;
    if (v.is_string()) {
        word = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
        if (v.size() != 1) return r.fail(path, fmt::format("invalid length {}, expected a map of one variant", v.size()));
        auto it = v.begin();
        if (!it.value().is_null()) return r.type(path, it.value(), "unit variant");
        word = &it.key();
    } else {
        return r.type(path, v, "enum");
    }
    for (const auto& [name, e] : names)
        if (*word == name) return e;
    return r.fail(path, fmt::format("unknown variant `{}`, expected {}", *word, expected_names(names)));
}

JsonRead<SegmentKind> read_kind(const Reader& r, const std::string& path, const Json& v) {
    return read_enum(r, path, v, kKinds);
}

// One field of a record: its key, whether an object without it fails, whether an array may stop
// before it, and how its value is read into the record.
template <class T>
struct Field {
    std::string_view name;
    bool required;
    bool may_trail;
    Ok (*read)(const Reader&, const std::string&, const Json&, T&);
};

template <class T>
JsonRead<T> read_record(const Reader& r, const std::string& path, const Json& v, std::string_view record,
                        std::span<const Field<T>> fields, T out) {
    if (v.is_array()) {
        if (v.size() > fields.size())
            return r.fail(path, fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record,
                                            fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= v.size()) {
                if (!fields[i].may_trail)
                    return r.fail(path, fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                                    record, fields.size()));
                continue;
            }
            if (auto ok = fields[i].read(r, child(path, i), v[i], out); !ok) return std::unexpected(ok.error());
        }
        return out;
    }
    if (!v.is_object()) return r.type(path, v, fmt::format("struct {}", record));
    std::array<bool, 32> seen{};
    for (const auto& [key, val] : v.items()) {
        bool known = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != key) continue;
            if (auto ok = fields[i].read(r, child(path, key), val, out); !ok) return std::unexpected(ok.error());
            seen[i] = true;
            known = true;
            break;
        }
        if (!known && r.refuse_unknown) return std::unexpected(unknown_member_text(key, record));
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i]) return r.fail(path, fmt::format("missing field `{}`", fields[i].name));
    return out;
}

// Assigns a read value to a member, or passes the failure on.
template <class V>
Ok put(JsonRead<V> got, V& into) {
    if (!got) return std::unexpected(std::move(got.error()));
    into = std::move(*got);
    return {};
}

template <class V, class F>
Ok put_optional(const Reader& r, const std::string& path, const Json& v, std::optional<V>& into, F read) {
    if (v.is_null()) {
        into.reset();
        return {};
    }
    auto got = read(r, path, v);
    if (!got) return std::unexpected(std::move(got.error()));
    into = std::move(*got);
    return {};
}

#define ORVANE_FIELD(T, key, req, trail, expr) \
    Field<T> { key, req, trail, [](const Reader& r, const std::string& p, const Json& v, T& o) -> Ok { return expr; } }

JsonRead<Durations> read_durations_value(const Reader& r, const std::string& path, const Json& v);
JsonRead<CustomSegment> read_custom_value(const Reader& r, const std::string& path, const Json& v);
JsonRead<WindowsProfileAccess> read_windows_value(const Reader& r, const std::string& path, const Json& v);
JsonRead<TimerProfile> read_profile_value(const Reader& r, const std::string& path, const Json& v);

const std::array<Field<Durations>, 4> kDurationsFields{{
    ORVANE_FIELD(Durations, "focus_secs", true, false, put(read_int<uint32_t>(r, p, v), o.focus_secs)),
    ORVANE_FIELD(Durations, "break_short_secs", true, false, put(read_int<uint32_t>(r, p, v), o.break_short_secs)),
    ORVANE_FIELD(Durations, "break_long_secs", true, false, put(read_int<uint32_t>(r, p, v), o.break_long_secs)),
    ORVANE_FIELD(Durations, "long_break_every", true, false, put(read_int<uint8_t>(r, p, v), o.long_break_every)),
}};

const std::array<Field<DurationsInput>, 4> kDurationsInputFields{{
    ORVANE_FIELD(DurationsInput, "focus_secs", true, false, put(read_int<uint32_t>(r, p, v), o.focus_secs)),
    ORVANE_FIELD(DurationsInput, "break_short_secs", true, false, put(read_int<uint32_t>(r, p, v), o.break_short_secs)),
    ORVANE_FIELD(DurationsInput, "break_long_secs", true, false, put(read_int<uint32_t>(r, p, v), o.break_long_secs)),
    ORVANE_FIELD(DurationsInput, "long_break_every", true, false, put(read_int<uint32_t>(r, p, v), o.long_break_every)),
}};

const std::array<Field<CustomSegment>, 7> kCustomFields{{
    ORVANE_FIELD(CustomSegment, "enabled", false, true, put(read_bool(r, p, v), o.enabled)),
    ORVANE_FIELD(CustomSegment, "name", false, true, put(read_string(r, p, v), o.name)),
    ORVANE_FIELD(CustomSegment, "duration_secs", false, true, put(read_int<uint32_t>(r, p, v), o.duration_secs)),
    ORVANE_FIELD(CustomSegment, "after_stage", false, true, put_optional(r, p, v, o.after_stage, read_int<uint8_t>)),
    ORVANE_FIELD(CustomSegment, "autostart", false, true, put(read_bool(r, p, v), o.autostart)),
    ORVANE_FIELD(CustomSegment, "blocked_apps", false, true, put(read_strings(r, p, v), o.blocked_apps)),
    ORVANE_FIELD(CustomSegment, "blocked_sites", false, true, put(read_strings(r, p, v), o.blocked_sites)),
}};

JsonRead<UnknownUrlPolicy> read_url_policy(const Reader& r, const std::string& path, const Json& v) {
    return read_enum(r, path, v, kUrlPolicies);
}

const std::array<Field<WindowsProfileAccess>, 6> kWindowsFields{{
    ORVANE_FIELD(WindowsProfileAccess, "grace_secs", false, true, put(read_int<uint32_t>(r, p, v), o.grace_secs)),
    ORVANE_FIELD(WindowsProfileAccess, "unknown_url_policy", false, true, put(read_url_policy(r, p, v), o.unknown_url_policy)),
    ORVANE_FIELD(WindowsProfileAccess, "focus_sites", false, true, put(read_strings(r, p, v), o.focus_sites)),
    ORVANE_FIELD(WindowsProfileAccess, "focus_apps", false, true, put(read_strings(r, p, v), o.focus_apps)),
    ORVANE_FIELD(WindowsProfileAccess, "break_sites", false, true, put(read_strings(r, p, v), o.break_sites)),
    ORVANE_FIELD(WindowsProfileAccess, "break_apps", false, true, put(read_strings(r, p, v), o.break_apps)),
}};

const std::array<Field<TimerProfile>, 10> kProfileFields{{
    ORVANE_FIELD(TimerProfile, "id", true, false, put(read_string(r, p, v), o.id)),
    ORVANE_FIELD(TimerProfile, "name", true, false, put(read_string(r, p, v), o.name)),
    ORVANE_FIELD(TimerProfile, "revision", false, true, put(read_string(r, p, v), o.revision)),
    ORVANE_FIELD(TimerProfile, "position", false, true, put(read_int<uint32_t>(r, p, v), o.position)),
    ORVANE_FIELD(TimerProfile, "deleted", false, true, put(read_bool(r, p, v), o.deleted)),
    ORVANE_FIELD(TimerProfile, "durations", true, false, put(read_durations_value(r, p, v), o.durations)),
    ORVANE_FIELD(TimerProfile, "autostart_focus", false, true, put(read_bool(r, p, v), o.autostart_focus)),
    ORVANE_FIELD(TimerProfile, "autostart_break", true, false, put(read_bool(r, p, v), o.autostart_break)),
    ORVANE_FIELD(TimerProfile, "custom_segment", false, true, put(read_custom_value(r, p, v), o.custom_segment)),
    ORVANE_FIELD(TimerProfile, "windows", false, true, put_optional(r, p, v, o.windows, read_windows_value)),
}};

const std::array<Field<TimeSpan>, 2> kSpanFields{{
    ORVANE_FIELD(TimeSpan, "started_at", true, false, put(read_time(r, p, v), o.started_at)),
    ORVANE_FIELD(TimeSpan, "ended_at", true, false, put(read_time(r, p, v), o.ended_at)),
}};

JsonRead<TimeSpan> read_span_value(const Reader& r, const std::string& path, const Json& v) {
    return read_record<TimeSpan>(r, path, v, "TimeSpan", kSpanFields, TimeSpan{});
}

JsonRead<std::vector<TimeSpan>> read_spans(const Reader& r, const std::string& path, const Json& v) {
    if (!v.is_array()) return r.type(path, v, "a sequence");
    std::vector<TimeSpan> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        auto s = read_span_value(r, child(path, i), v[i]);
        if (!s) return std::unexpected(s.error());
        out.push_back(*s);
    }
    return out;
}

const std::array<Field<ReturnTo>, 3> kReturnFields{{
    ORVANE_FIELD(ReturnTo, "active", true, false, put(read_bool(r, p, v), o.active)),
    ORVANE_FIELD(ReturnTo, "awaiting", false, false, put_optional(r, p, v, o.awaiting, read_kind)),
    ORVANE_FIELD(ReturnTo, "awaiting_since", false, false, put_optional(r, p, v, o.awaiting_since, read_time)),
}};

JsonRead<ReturnTo> read_return_value(const Reader& r, const std::string& path, const Json& v) {
    return read_record<ReturnTo>(r, path, v, "ReturnTo", kReturnFields, ReturnTo{});
}

const std::array<Field<OpenSegment>, 11> kSegmentFields{{
    ORVANE_FIELD(OpenSegment, "custom_name", false, true, put_optional(r, p, v, o.custom_name, read_string)),
    ORVANE_FIELD(OpenSegment, "kind", true, false, put(read_kind(r, p, v), o.kind)),
    ORVANE_FIELD(OpenSegment, "task_id", false, false, put_optional(r, p, v, o.task_id, read_int<int64_t>)),
    ORVANE_FIELD(OpenSegment, "planned", false, false, put_optional(r, p, v, o.planned, read_duration)),
    ORVANE_FIELD(OpenSegment, "elapsed", true, false, put(read_duration(r, p, v), o.elapsed)),
    ORVANE_FIELD(OpenSegment, "paused", true, false, put(read_bool(r, p, v), o.paused)),
    ORVANE_FIELD(OpenSegment, "started_at", true, false, put(read_time(r, p, v), o.started_at)),
    ORVANE_FIELD(OpenSegment, "last_tick", true, false, put(read_time(r, p, v), o.last_tick)),
    ORVANE_FIELD(OpenSegment, "spans", false, true, put(read_spans(r, p, v), o.spans)),
    ORVANE_FIELD(OpenSegment, "recorded_elapsed", false, true, put(read_duration(r, p, v), o.recorded_elapsed)),
    ORVANE_FIELD(OpenSegment, "sleep_paused", false, true, put(read_bool(r, p, v), o.sleep_paused)),
}};

JsonRead<OpenSegment> read_segment_value(const Reader& r, const std::string& path, const Json& v) {
    return read_record<OpenSegment>(r, path, v, "OpenSegment", kSegmentFields, OpenSegment{});
}

JsonRead<ChainLoss> read_loss(const Reader& r, const std::string& path, const Json& v) {
    return read_enum(r, path, v, kLosses);
}
JsonRead<GapPolicy> read_gap(const Reader& r, const std::string& path, const Json& v) {
    return read_enum(r, path, v, kGaps);
}

const std::array<Field<Machine>, 25> kMachineFields{{
    ORVANE_FIELD(Machine, "timer_profile", false, true, put_optional(r, p, v, o.timer_profile, read_profile_value)),
    ORVANE_FIELD(Machine, "pending_profile", false, true, put_optional(r, p, v, o.pending_profile, read_profile_value)),
    ORVANE_FIELD(Machine, "custom_segment", false, true, put(read_custom_value(r, p, v), o.custom_segment)),
    ORVANE_FIELD(Machine, "custom_resume", false, true, put_optional(r, p, v, o.custom_resume, read_kind)),
    ORVANE_FIELD(Machine, "custom_used", false, true, put(read_bool(r, p, v), o.custom_used)),
    ORVANE_FIELD(Machine, "cycle_stage", false, true, put(read_int<uint8_t>(r, p, v), o.cycle_stage)),
    ORVANE_FIELD(Machine, "return_to", false, true, put_optional(r, p, v, o.return_to, read_return_value)),
    ORVANE_FIELD(Machine, "durations", true, false, put(read_durations_value(r, p, v), o.durations)),
    ORVANE_FIELD(Machine, "autostart_focus", true, false, put(read_bool(r, p, v), o.autostart_focus)),
    ORVANE_FIELD(Machine, "autostart_break", true, false, put(read_bool(r, p, v), o.autostart_break)),
    ORVANE_FIELD(Machine, "session_active", true, false, put(read_bool(r, p, v), o.session_active)),
    ORVANE_FIELD(Machine, "current", false, false, put_optional(r, p, v, o.current, read_segment_value)),
    ORVANE_FIELD(Machine, "awaiting", false, false, put_optional(r, p, v, o.awaiting, read_kind)),
    ORVANE_FIELD(Machine, "focus_streak", true, false, put(read_int<uint8_t>(r, p, v), o.focus_streak)),
    ORVANE_FIELD(Machine, "chain", true, false, put(read_int<uint32_t>(r, p, v), o.chain)),
    ORVANE_FIELD(Machine, "awaiting_since", false, false, put_optional(r, p, v, o.awaiting_since, read_time)),
    ORVANE_FIELD(Machine, "mended", true, false, put(read_bool(r, p, v), o.mended)),
    ORVANE_FIELD(Machine, "chain_lost", false, true, put_optional(r, p, v, o.chain_lost, read_loss)),
    ORVANE_FIELD(Machine, "hold", true, false, put(read_duration(r, p, v), o.hold)),
    ORVANE_FIELD(Machine, "sticky_task", false, false, put_optional(r, p, v, o.sticky_task, read_int<int64_t>)),
    ORVANE_FIELD(Machine, "last_kind", true, false, put(read_kind(r, p, v), o.last_kind)),
    ORVANE_FIELD(Machine, "last_seen", false, false, put_optional(r, p, v, o.last_seen, read_time)),
    ORVANE_FIELD(Machine, "gap", true, false, put(read_gap(r, p, v), o.gap)),
    ORVANE_FIELD(Machine, "companion", false, true, put(read_bool(r, p, v), o.companion)),
    ORVANE_FIELD(Machine, "shared_owner", false, true, put(read_bool(r, p, v), o.shared_owner)),
}};

#undef ORVANE_FIELD

JsonRead<Durations> read_durations_value(const Reader& r, const std::string& path, const Json& v) {
    return read_record<Durations>(r, path, v, "Durations", kDurationsFields, Durations{});
}
JsonRead<CustomSegment> read_custom_value(const Reader& r, const std::string& path, const Json& v) {
    return read_record<CustomSegment>(r, path, v, "CustomSegment", kCustomFields, default_custom_segment());
}
JsonRead<WindowsProfileAccess> read_windows_value(const Reader& r, const std::string& path, const Json& v) {
    WindowsProfileAccess base;
    base.grace_secs = 2;
    return read_record<WindowsProfileAccess>(r, path, v, "WindowsProfileAccess", kWindowsFields, base);
}
JsonRead<TimerProfile> read_profile_value(const Reader& r, const std::string& path, const Json& v) {
    TimerProfile base;
    base.custom_segment = default_custom_segment();
    return read_record<TimerProfile>(r, path, v, "TimerProfile", kProfileFields, base);
}

// A state from outside is taken in only within the engine's ranges.
Ok machine_in_range(const Machine& m) {
    auto bad = [](std::string what) -> Ok { return std::unexpected("invalid value: " + what); };
    if (check_profile_durations(m.durations).result != DurationsCheck::Result::Valid)
        return bad("durations out of range");
    if (auto e = validate_custom_segment(m.custom_segment)) return bad(*e);
    if (m.hold > Duration::from_secs(900)) return bad("hold over 900 s");
    if (m.current && m.current->planned &&
        (*m.current->planned < Duration::from_secs(60) || *m.current->planned > Duration::from_secs(14'400)))
        return bad("planned length out of range");
    for (const auto* p : {&m.timer_profile, &m.pending_profile})
        if (*p)
            if (auto e = validate_timer_profile(**p)) return bad(*e);
    return {};
}

JsonRead<Machine> read_machine_value(const Reader& r, const Json& v) {
    auto m = read_record<Machine>(r, "", v, "Machine", kMachineFields, Machine{});
    if (!m) return m;
    if (auto ok = machine_in_range(*m); !ok) return std::unexpected(ok.error());
    return m;
}

// Parses text with the checks of text readers, then reads the whole value.
template <class T, class F>
JsonRead<T> from_text(std::string_view text, F read) {
    auto doc = read_checked_json(text, kJsonMaxDepth);
    if (!doc) return std::unexpected(std::move(doc.error()));
    Reader r{&*doc};
    return read(r, doc->value);
}

template <class T, class F>
JsonRead<T> from_value(const Json& v, F read) {
    if (!v.is_object() && !v.is_array()) return Reader{}.type("", v, "a JSON object or array");
    return read(Reader{}, v);
}

}  // namespace

// ---- public conversions ---------------------------------------------------------------------

Json keys_in_byte_order(Json v) {
    if (v.is_array()) {
        for (auto& e : v) e = keys_in_byte_order(std::move(e));
        return v;
    }
    if (!v.is_object()) return v;
    // The members are moved into a new object sized up front: a growing object would copy its
    // members, since their keys are const.
    auto& members = v.get_ref<Json::object_t&>();
    std::vector<Json::object_t::iterator> order;
    order.reserve(members.size());
    for (auto it = members.begin(); it != members.end(); ++it) order.push_back(it);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a->first < b->first; });
    Json out(Json::value_t::object);
    auto& sorted = out.get_ref<Json::object_t&>();
    sorted.reserve(members.size());
    for (const auto& it : order) sorted.emplace_back(it->first, keys_in_byte_order(std::move(it->second)));
    return out;
}

#define ORVANE_RECORD_JSON(T, stem, to_value, build, read_value)                                          \
    void write_##stem(std::string& out, const T& x) { append_json(out, build(x)); }                     \
    Json to_value(const T& x) { return keys_in_byte_order(build(x)); }                                   \
    JsonRead<T> read_##stem(std::string_view text) {                                                    \
        return from_text<T>(text, [](const Reader& r, const Json& v) { return read_value(r, "", v); }); \
    }

ORVANE_RECORD_JSON(OpenSegment, open_segment, open_segment_to_value, segment_json, read_segment_value)
ORVANE_RECORD_JSON(ReturnTo, return_to, return_to_to_value, return_to_json, read_return_value)
ORVANE_RECORD_JSON(TimeSpan, time_span, time_span_to_value, span_json, read_span_value)
ORVANE_RECORD_JSON(TimerProfile, timer_profile, timer_profile_to_value, profile_json, read_profile_value)
ORVANE_RECORD_JSON(WindowsProfileAccess, windows_profile_access, windows_access_to_value, windows_json,
                   read_windows_value)
ORVANE_RECORD_JSON(CustomSegment, custom_segment, custom_segment_to_value, custom_json, read_custom_value)
ORVANE_RECORD_JSON(Durations, durations, durations_to_value, durations_json, read_durations_value)

#undef ORVANE_RECORD_JSON

JsonRead<OpenSegment> open_segment_from_value(const Json& v) {
    return from_value<OpenSegment>(v, [](const Reader& r, const Json& j) { return read_segment_value(r, "", j); });
}
JsonRead<ReturnTo> return_to_from_value(const Json& v) {
    return from_value<ReturnTo>(v, [](const Reader& r, const Json& j) { return read_return_value(r, "", j); });
}
JsonRead<TimeSpan> time_span_from_value(const Json& v) {
    return from_value<TimeSpan>(v, [](const Reader& r, const Json& j) { return read_span_value(r, "", j); });
}
JsonRead<TimerProfile> timer_profile_from_value(const Json& v) {
    return from_value<TimerProfile>(v, [](const Reader& r, const Json& j) { return read_profile_value(r, "", j); });
}
JsonRead<WindowsProfileAccess> windows_access_from_value(const Json& v) {
    return from_value<WindowsProfileAccess>(v,
                                            [](const Reader& r, const Json& j) { return read_windows_value(r, "", j); });
}
JsonRead<CustomSegment> custom_segment_from_value(const Json& v) {
    return from_value<CustomSegment>(v, [](const Reader& r, const Json& j) { return read_custom_value(r, "", j); });
}
JsonRead<Durations> durations_from_value(const Json& v) {
    return from_value<Durations>(v, [](const Reader& r, const Json& j) { return read_durations_value(r, "", j); });
}
JsonRead<DurationsInput> durations_input_from_value(const Json& v) {
    return from_value<DurationsInput>(v, [](const Reader& r, const Json& j) {
        return read_record<DurationsInput>(r, "", j, "DurationsInput", kDurationsInputFields, DurationsInput{});
    });
}

void write_machine(std::string& out, const Machine& m) { append_json(out, machine_json(m)); }
Json machine_to_value(const Machine& m) { return keys_in_byte_order(machine_json(m)); }
JsonRead<Machine> read_machine(std::string_view text) {
    return from_text<Machine>(text, [](const Reader& r, const Json& v) { return read_machine_value(r, v); });
}
JsonRead<Machine> machine_from_value(const Json& v) {
    return from_value<Machine>(v, [](const Reader& r, const Json& j) { return read_machine_value(r, j); });
}

JsonRead<TimerProfile> read_timer_profile_argument(std::string_view text) {
    auto doc = read_checked_json(text, kJsonMaxDepth);
    if (!doc) return std::unexpected(std::move(doc.error()));
    Reader r{&*doc, true};
    return read_profile_value(r, "", doc->value);
}

JsonRead<std::optional<TimerProfile>> read_optional_timer_profile(std::string_view text) {
    return from_text<std::optional<TimerProfile>>(
        text, [](const Reader& r, const Json& v) -> JsonRead<std::optional<TimerProfile>> {
            if (v.is_null()) return std::nullopt;
            auto p = read_profile_value(r, "", v);
            if (!p) return std::unexpected(p.error());
            return std::optional<TimerProfile>(std::move(*p));
        });
}

JsonRead<std::optional<WindowsProfileAccess>> read_optional_windows_access(std::string_view text) {
    return from_text<std::optional<WindowsProfileAccess>>(
        text, [](const Reader& r, const Json& v) -> JsonRead<std::optional<WindowsProfileAccess>> {
            if (v.is_null()) return std::nullopt;
            auto p = read_windows_value(r, "", v);
            if (!p) return std::unexpected(p.error());
            return std::optional<WindowsProfileAccess>(std::move(*p));
        });
}

std::string_view write_segment_mode(SegmentMode v) { return to_text(v); }
std::string_view write_gap_policy(GapPolicy v) { return to_text(v); }
std::string_view write_chain_loss(ChainLoss v) { return to_text(v); }
std::string_view write_segment_kind(SegmentKind v) { return to_text(v); }
std::string_view write_unknown_url_policy(UnknownUrlPolicy v) { return to_text(v); }

#define ORVANE_ENUM_JSON(E, stem, names)                                                                   \
    JsonRead<E> read_##stem(std::string_view text) {                                                       \
        return from_text<E>(text, [](const Reader& r, const Json& v) { return read_enum(r, "", v, names); }); \
    }                                                                                                      \
    JsonRead<E> stem##_from_value(const Json& v) { return read_enum(Reader{}, "", v, names); }

ORVANE_ENUM_JSON(GapPolicy, gap_policy, kGaps)
ORVANE_ENUM_JSON(ChainLoss, chain_loss, kLosses)
ORVANE_ENUM_JSON(SegmentKind, segment_kind, kKinds)
ORVANE_ENUM_JSON(UnknownUrlPolicy, unknown_url_policy, kUrlPolicies)

#undef ORVANE_ENUM_JSON

void write_timer_snapshot(std::string& out, const TimerSnapshot& s) { append_json(out, snapshot_json(s)); }
Json timer_snapshot_to_value(const TimerSnapshot& s) { return keys_in_byte_order(snapshot_json(s)); }

void write_timer_profile_ref(std::string& out, const std::optional<TimerProfileRef>& ref) {
    append_json(out, timer_profile_ref_to_value(ref));
}

Json timer_profile_ref_to_value(const std::optional<TimerProfileRef>& ref) {
    if (!ref) return nullptr;
    Json o = Json::object();
    o["id"] = ref->id;
    o["name"] = ref->name;
    o["revision"] = ref->revision;
    return o;
}

}  // namespace orvane::core
