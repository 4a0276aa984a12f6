// The phone's records in JSON: the readers of stored text and of argument values, the written
// forms, the schedule check and the rule for which stored profiles count.
#include "app/phone/phone_away.hpp"

#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "app/dispatch/args.hpp"
#include "storage/json_reader.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kPhoneProfilePrefix = "phone_away:";


using Read = std::expected<void, std::string>;

std::unexpected<std::string> wrong(const Json& v, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", json_type_name(v), expected));
}

Read read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return wrong(v, "a boolean");
    out = v.get<bool>();
    return {};
}

// An unsigned integer up to `max`; floats and negatives are refused, and the value itself is never
// quoted (arguments may carry anything).
template <class T>
Read read_unsigned(const Json& v, T& out, std::string_view expected) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(v.get<uint64_t>());
        return {};
    }
    if (v.is_number_integer() || v.is_number_unsigned())
        return std::unexpected(fmt::format("invalid value: integer, expected {}", expected));
    return wrong(v, expected);
}

Read read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return wrong(v, "a string");
    out = v.get<std::string>();
    return {};
}

Read read_days(const Json& v, std::vector<uint8_t>& out) {
    if (!v.is_array()) return wrong(v, "a sequence");
    std::vector<uint8_t> days;
    days.reserve(v.size());
    for (const Json& d : v) {
        uint8_t day = 0;
        if (auto ok = read_unsigned(d, day, "u8"); !ok) return ok;
        days.push_back(day);
    }
    out = std::move(days);
    return {};
}

// One field of a record: its key and how its value is read into the record.
template <class T>
struct Field {
    std::string_view name;
    Read (*read)(const Json&, T&);
};

// Object form: known keys in any order, others skipped; array form: by position up to `fields`.
// `exact` records need every field in both forms.
template <class T>
std::expected<T, std::string> read_record(const Json& v, std::string_view record, std::span<const Field<T>> fields,
                                          bool exact) {
    T out{};
    if (v.is_array()) {
        if (v.size() > fields.size() || (exact && v.size() < fields.size()))
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), record, fields.size()));
        for (size_t i = 0; i < v.size(); ++i)
            if (auto ok = fields[i].read(v[i], out); !ok) return std::unexpected(ok.error());
        return out;
    }
    if (!v.is_object()) return wrong(v, fmt::format("struct {}", record));
    std::array<bool, 8> seen{};
    for (const auto& [key, val] : v.items())
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == key) {
                if (auto ok = fields[i].read(val, out); !ok) return std::unexpected(ok.error());
                seen[i] = true;
            }
    if (exact)
        for (size_t i = 0; i < fields.size(); ++i)
            if (!seen[i]) return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
    return out;
}

std::expected<Schedule, std::string> schedule_from_value(const Json& v);

const std::array<Field<Schedule>, 4> kScheduleFields{{
    {"enabled", [](const Json& v, Schedule& s) { return read_bool(v, s.enabled); }},
    {"start", [](const Json& v, Schedule& s) { return read_text(v, s.start); }},
    {"end", [](const Json& v, Schedule& s) { return read_text(v, s.end); }},
    {"days", [](const Json& v, Schedule& s) { return read_days(v, s.days); }},
}};

const std::array<Field<Preferences>, 6> kPreferenceFields{{
    {"default_minutes", [](const Json& v, Preferences& p) { return read_unsigned(v, p.default_minutes, "u32"); }},
    {"goal_minutes", [](const Json& v, Preferences& p) { return read_unsigned(v, p.goal_minutes, "u32"); }},
    {"notify", [](const Json& v, Preferences& p) { return read_bool(v, p.notify); }},
    {"quiet", [](const Json& v, Preferences& p) { return read_bool(v, p.quiet); }},
    {"show_on_desktop", [](const Json& v, Preferences& p) { return read_bool(v, p.show_on_desktop); }},
    {"schedule",
     [](const Json& v, Preferences& p) -> Read {
         auto s = schedule_from_value(v);
         if (!s) return std::unexpected(s.error());
         p.schedule = std::move(*s);
         return {};
     }},
}};

const std::array<Field<PhoneProfile>, 4> kProfileFields{{
    {"device_id", [](const Json& v, PhoneProfile& p) { return read_text(v, p.device_id); }},
    {"name", [](const Json& v, PhoneProfile& p) { return read_text(v, p.name); }},
    {"preferences",
     [](const Json& v, PhoneProfile& p) -> Read {
         auto prefs = preferences_from_value(v);
         if (!prefs) return std::unexpected(prefs.error());
         p.preferences = std::move(*prefs);
         return {};
     }},
    {"updated_at", [](const Json& v, PhoneProfile& p) { return read_text(v, p.updated_at); }},
}};

Read read_instant(const Json& v, core::UtcTime& out) {
    if (!v.is_string()) return wrong(v, "an RFC 3339 date-time");
    auto t = core::parse_utc(v.get_ref<const std::string&>());
    if (!t) return std::unexpected(std::string("invalid value: string, expected an RFC 3339 date-time"));
    out = *t;
    return {};
}

Read read_texts(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return wrong(v, "a sequence");
    std::vector<std::string> list;
    for (const Json& s : v) {
        std::string one;
        if (auto ok = read_text(s, one); !ok) return ok;
        list.push_back(std::move(one));
    }
    out = std::move(list);
    return {};
}

const std::array<Field<Live>, 4> kLiveFields{{
    {"started_at", [](const Json& v, Live& l) { return read_instant(v, l.started_at); }},
    {"ends_at", [](const Json& v, Live& l) { return read_instant(v, l.ends_at); }},
    {"quiet", [](const Json& v, Live& l) { return read_bool(v, l.quiet); }},
    {"allowed", [](const Json& v, Live& l) { return read_texts(v, l.allowed); }},
}};

std::expected<Schedule, std::string> schedule_from_value(const Json& v) {
    return read_record<Schedule>(v, "Schedule", kScheduleFields, false);
}

// "HH:MM" as minutes of the day: five bytes, ':' third, each half an unsigned decimal that may
// carry a leading '+'.
std::optional<uint32_t> clock_minutes(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    auto half = [](std::string_view two) -> std::optional<uint32_t> {
        if (two[0] == '+') two.remove_prefix(1);
        if (two.empty()) return std::nullopt;
        uint32_t n = 0;
        for (char c : two) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<uint32_t>(c - '0');
        }
        return n;
    };
    const auto h = half(text.substr(0, 2));
    const auto m = half(text.substr(3, 2));
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return *h * 60 + *m;
}

}  // namespace

// ---- forms --------------------------------------------------------------------------------

Json schedule_json(const Schedule& s) {
    Json days = Json::array();
    for (uint8_t d : s.days) days.push_back(d);
    return Json{{"enabled", s.enabled}, {"start", s.start}, {"end", s.end}, {"days", std::move(days)}};
}

Json preferences_json(const Preferences& p) {
    return Json{{"default_minutes", p.default_minutes}, {"goal_minutes", p.goal_minutes},
                {"notify", p.notify},                   {"quiet", p.quiet},
                {"show_on_desktop", p.show_on_desktop}, {"schedule", schedule_json(p.schedule)}};
}

Json phone_profile_json(const PhoneProfile& p) {
    return Json{{"device_id", p.device_id},
                {"name", p.name},
                {"preferences", preferences_json(p.preferences)},
                {"updated_at", p.updated_at}};
}

std::expected<Preferences, std::string> preferences_from_value(const Json& value) {
    return read_record<Preferences>(value, "Preferences", kPreferenceFields, false);
}

std::expected<PhoneProfile, std::string> phone_profile_from_value(const Json& value) {
    return read_record<PhoneProfile>(value, "PhoneProfile", kProfileFields, true);
}

std::expected<PhoneProfile, std::string> read_phone_profile(std::string_view text) {
    auto doc = storage::read_checked_json(text);
    if (!doc) return std::unexpected(doc.error().text());
    return phone_profile_from_value(doc->value);
}

std::expected<Live, std::string> read_live(std::string_view text) {
    auto doc = storage::read_checked_json(text);
    if (!doc) return std::unexpected(doc.error().text());
    const Json& v = doc->value;
    if (v.is_array() && v.size() < 3)
        return std::unexpected(fmt::format("invalid length {}, expected struct Live with 3 elements", v.size()));
    auto live = read_record<Live>(v, "Live", kLiveFields, false);
    if (!live) return live;
    if (v.is_object())
        for (std::string_view key : {"started_at", "ends_at", "quiet"})
            if (!v.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    return live;
}

std::optional<std::string_view> validate_schedule(const Preferences& p) {
    auto in_range = [](uint32_t minutes) { return minutes >= 15 && minutes <= 720; };
    if (!in_range(p.default_minutes) || !in_range(p.goal_minutes)) return "Выберите время от 15 минут до 12 часов";
    const Schedule& s = p.schedule;
    const auto start = clock_minutes(s.start);
    if (!start) return "Укажите время начала в формате ЧЧ:ММ";
    const auto end = clock_minutes(s.end);
    if (!end) return "Укажите время окончания в формате ЧЧ:ММ";
    std::array<bool, 7> seen{};
    for (uint8_t d : s.days) {
        if (d > 6 || seen[d]) return "Некорректные дни недели";
        seen[d] = true;
    }
    if (s.enabled) {
        int64_t length = int64_t{*end} - int64_t{*start};
        if (length < 0) length += 1440;
        if (!in_range(static_cast<uint32_t>(length)) || s.days.empty())
            return "Выберите дни недели и промежуток от 15 минут до 12 часов";
    }
    return std::nullopt;
}

std::optional<PhoneProfile> counted_phone_profile(std::string_view key, std::string_view value) {
    if (!key.starts_with(kPhoneProfilePrefix)) return std::nullopt;
    auto profile = read_phone_profile(value);
    if (!profile || profile->device_id != key.substr(kPhoneProfilePrefix.size())) return std::nullopt;
    if (validate_schedule(profile->preferences)) return std::nullopt;
    return std::move(*profile);
}

void register_phone_away_records() {
    register_record("Preferences", [](const Json& raw) -> std::expected<Json, std::string> {
        auto p = preferences_from_value(raw);
        if (!p) return std::unexpected(p.error());
        return preferences_json(*p);
    });
}

}  // namespace orvane::app
