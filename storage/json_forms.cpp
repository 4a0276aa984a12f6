#include "storage/json_forms.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "storage/json_reader.hpp"

namespace orvane::storage {

using Json = nlohmann::ordered_json;

namespace {

template <class E, size_t N>
using Words = std::array<std::pair<std::string_view, E>, N>;

constexpr Words<ViewStatus, 3> kStatusWords{{{"open", ViewStatus::Open}, {"done", ViewStatus::Done}, {"any", ViewStatus::Any}}};
constexpr Words<ViewDate, 5> kDateWords{{{"any", ViewDate::Any},
                                         {"none", ViewDate::None},
                                         {"today", ViewDate::Today},
                                         {"week", ViewDate::Week},
                                         {"overdue", ViewDate::Overdue}}};
constexpr Words<ViewEstimate, 3> kEstimateWords{
    {{"any", ViewEstimate::Any}, {"none", ViewEstimate::None}, {"set", ViewEstimate::Set}}};

constexpr std::array<std::string_view, 6> kViewFields{"id", "name", "filters", "position", "revision", "deleted"};
constexpr std::array<std::string_view, 6> kFilterFields{"all_lists", "list_id", "status", "date", "estimate", "priority"};

template <class E, size_t N>
std::string_view word_of(const Words<E, N>& words, E v) {
    for (const auto& [w, e] : words)
        if (e == v) return w;
    return words[0].first;
}

// "`a`, `b`, `c`"
template <class Range>
std::string quoted_list(const Range& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        if constexpr (requires { n.first; }) out += fmt::format("`{}`", n.first);
        else out += fmt::format("`{}`", n);
    }
    return out;
}

// Reads the members of one JSON value, each error placed where the value stands in the text.
struct Reader {
    const CheckedJson& doc;

    StorageError type_error(const std::string& path, const Json& v, std::string_view expected) const {
        return doc.value_error(path, fmt::format("invalid type: {}, expected {}", json_kind(v), expected));
    }

    Result<bool> boolean(const std::string& path, const Json& v) const {
        if (!v.is_boolean()) return fail(type_error(path, v, "a boolean"));
        return v.get<bool>();
    }

    Result<std::string> string(const std::string& path, const Json& v) const {
        if (!v.is_string()) return fail(type_error(path, v, "a string"));
        return v.get<std::string>();
    }

    Result<std::optional<std::string>> optional_string(const std::string& path, const Json& v) const {
        if (v.is_null()) return std::optional<std::string>{};
        auto s = string(path, v);
        if (!s) return fail(std::move(s.error()));
        return std::optional<std::string>{std::move(*s)};
    }

    Result<uint32_t> u32(const std::string& path, const Json& v) const {
        if (v.is_number_unsigned() || v.is_number_integer()) {
            if (v.is_number_unsigned() ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                                       : (v.get<int64_t>() >= 0 && v.get<int64_t>() <= std::numeric_limits<uint32_t>::max()))
                return static_cast<uint32_t>(v.get<uint64_t>());
            return fail(doc.value_error(path, fmt::format("invalid value: {}, expected a whole number from 0 to 4294967295", json_kind(v))));
        }
        return fail(type_error(path, v, "a whole number from 0 to 4294967295"));
    }

    Result<std::optional<int64_t>> optional_i64(const std::string& path, const Json& v) const {
        if (v.is_null()) return std::optional<int64_t>{};
        if (v.is_number_integer() && !v.is_number_unsigned()) return std::optional<int64_t>{v.get<int64_t>()};
        if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return std::optional<int64_t>{static_cast<int64_t>(v.get<uint64_t>())};
            return fail(doc.value_error(path, fmt::format("invalid value: {}, expected a 64-bit signed integer", json_kind(v))));
        }
        return fail(type_error(path, v, "a 64-bit signed integer or null"));
    }

    template <class E, size_t N>
    Result<E> word(const std::string& path, const Json& v, const Words<E, N>& words) const {
        if (!v.is_string()) return fail(type_error(path, v, fmt::format("one of {}", quoted_list(words))));
        const auto& s = v.get_ref<const std::string&>();
        for (const auto& [w, e] : words)
            if (s == w) return e;
        return fail(doc.value_error(path, fmt::format("unknown variant `{}`, expected one of {}", s, quoted_list(words))));
    }

    template <size_t N>
    StorageError unknown_field(const std::string& path, std::string_view name,
                               const std::array<std::string_view, N>& fields) const {
        return doc.key_error(json_pointer_child(path, name),
                             fmt::format("unknown field `{}`, expected one of {}", name, quoted_list(fields)));
    }

    StorageError missing_field(const std::string& path, std::string_view name) const {
        return doc.value_error(path, fmt::format("missing field `{}`", name));
    }
};

// Assigns a member's read value to its field, or hands back the reader's error.
template <class T, class U>
Status take(T& field, Result<U> r) {
    if (!r) return fail(std::move(r.error()));
    field = std::move(*r);
    return {};
}

Result<ViewFilters> read_filters(const Reader& rd, const std::string& path, const Json& v) {
    if (!v.is_object()) return fail(rd.type_error(path, v, "struct ViewFilters"));
    ViewFilters f;
    for (const auto& [name, member] : v.items()) {
        const std::string at = json_pointer_child(path, name);
        Status st;
        if (name == "all_lists") st = take(f.all_lists, rd.boolean(at, member));
        else if (name == "list_id") st = take(f.list_id, rd.optional_i64(at, member));
        else if (name == "status") st = take(f.status, rd.word(at, member, kStatusWords));
        else if (name == "date") st = take(f.date, rd.word(at, member, kDateWords));
        else if (name == "estimate") st = take(f.estimate, rd.word(at, member, kEstimateWords));
        else if (name == "priority") st = take(f.priority, rd.optional_string(at, member));
        else return fail(rd.unknown_field(path, name, kFilterFields));
        if (!st) return fail(std::move(st.error()));
    }
    return f;
}

Json filters_json(const ViewFilters& f) {
    Json j = Json::object();
    j["all_lists"] = f.all_lists;
    j["list_id"] = f.list_id ? Json(*f.list_id) : Json(nullptr);
    j["status"] = word_of(kStatusWords, f.status);
    j["date"] = word_of(kDateWords, f.date);
    j["estimate"] = word_of(kEstimateWords, f.estimate);
    j["priority"] = f.priority ? Json(*f.priority) : Json(nullptr);
    return j;
}

Json notification_json(const NewNotification& n) {
    Json j = Json::object();
    j["kind"] = n.kind;
    j["title"] = n.title;
    j["body"] = n.body;
    j["link"] = n.link ? Json(*n.link) : Json(nullptr);
    return j;
}

// Compact; text that is not valid UTF-8 is written with U+FFFD so writing never fails.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string_view to_string(ViewStatus v) { return word_of(kStatusWords, v); }
std::string_view to_string(ViewDate v) { return word_of(kDateWords, v); }
std::string_view to_string(ViewEstimate v) { return word_of(kEstimateWords, v); }

std::string write_saved_view(const SavedView& view) {
    Json j = Json::object();
    j["id"] = view.id;
    j["name"] = view.name;
    j["filters"] = filters_json(view.filters);
    j["position"] = view.position;
    j["revision"] = view.revision;
    j["deleted"] = view.deleted;
    return dump(j);
}

Result<SavedView> read_saved_view(std::string_view text) {
    auto doc = read_checked_json(text);
    if (!doc) return fail(std::move(doc.error()));
    const Reader rd{*doc};
    const Json& v = doc->value;
    if (!v.is_object()) return fail(rd.type_error("", v, "struct SavedView"));
    SavedView view;
    for (const auto& [name, member] : v.items()) {
        const std::string at = json_pointer_child("", name);
        Status st;
        if (name == "id") st = take(view.id, rd.string(at, member));
        else if (name == "name") st = take(view.name, rd.string(at, member));
        else if (name == "filters") st = take(view.filters, read_filters(rd, at, member));
        else if (name == "position") st = take(view.position, rd.u32(at, member));
        else if (name == "revision") st = take(view.revision, rd.string(at, member));
        else if (name == "deleted") st = take(view.deleted, rd.boolean(at, member));
        else return fail(rd.unknown_field("", name, kViewFields));
        if (!st) return fail(std::move(st.error()));
    }
    if (!v.contains("id")) return fail(rd.missing_field("", "id"));
    if (!v.contains("name")) return fail(rd.missing_field("", "name"));
    if (!v.contains("filters")) return fail(rd.missing_field("", "filters"));
    return view;
}

std::string write_new_notification(const NewNotification& item) { return dump(notification_json(item)); }

std::string write_new_notifications(std::span<const NewNotification> items) {
    Json j = Json::array();
    for (const auto& n : items) j.push_back(notification_json(n));
    return dump(j);
}

Result<std::vector<NewNotification>> read_new_notifications(std::string_view text) {
    auto doc = read_checked_json(text);
    if (!doc) return fail(std::move(doc.error()));
    const Reader rd{*doc};
    const Json& v = doc->value;
    if (!v.is_array()) return fail(rd.type_error("", v, "a sequence"));
    std::vector<NewNotification> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string path = json_pointer_child("", std::to_string(i));
        const Json& item = v[i];
        if (!item.is_object()) return fail(rd.type_error(path, item, "struct NewNotification"));
        NewNotification n;
        for (const auto& [name, member] : item.items()) {
            const std::string at = json_pointer_child(path, name);
            Status st;
            if (name == "kind") st = take(n.kind, rd.string(at, member));
            else if (name == "title") st = take(n.title, rd.string(at, member));
            else if (name == "body") st = take(n.body, rd.string(at, member));
            else if (name == "link") st = take(n.link, rd.optional_string(at, member));
            if (!st) return fail(std::move(st.error()));
        }
        if (!item.contains("kind")) return fail(rd.missing_field(path, "kind"));
        if (!item.contains("title")) return fail(rd.missing_field(path, "title"));
        if (!item.contains("body")) return fail(rd.missing_field(path, "body"));
        out.push_back(std::move(n));
    }
    return out;
}

Result<core::StreakState> read_streak_state_json(std::string_view text) {
    auto doc = read_checked_json(text);
    if (!doc) return fail(std::move(doc.error()));
    const Reader rd{*doc};
    const Json& v = doc->value;
    core::StreakState s;
    auto date = [&](const std::string& at, const Json& m) -> Result<std::optional<core::Date>> {
        if (m.is_null()) return std::optional<core::Date>{};
        if (!m.is_string()) return fail(rd.type_error(at, m, "a date or null"));
        auto d = core::parse_date(m.get_ref<const std::string&>());
        if (!d) return fail(doc->value_error(at, "invalid value: not a date, expected a date YYYY-MM-DD"));
        return std::optional<core::Date>{*d};
    };
    if (v.is_array()) {
        if (v.size() < 4) return fail(rd.type_error("", v, "struct StreakState with 4 elements"));
        if (v.size() > 4) return fail(doc->value_error("", "invalid length, expected struct StreakState with 4 elements"));
        Status st;
        if (st = take(s.current, rd.u32("/0", v[0])); !st) return fail(std::move(st.error()));
        if (st = take(s.best, rd.u32("/1", v[1])); !st) return fail(std::move(st.error()));
        if (st = take(s.freezes, rd.u32("/2", v[2])); !st) return fail(std::move(st.error()));
        if (st = take(s.last_counted, date("/3", v[3])); !st) return fail(std::move(st.error()));
        return s;
    }
    if (!v.is_object()) return fail(rd.type_error("", v, "struct StreakState"));
    for (const auto& [name, member] : v.items()) {
        const std::string at = json_pointer_child("", name);
        Status st;
        if (name == "current") st = take(s.current, rd.u32(at, member));
        else if (name == "best") st = take(s.best, rd.u32(at, member));
        else if (name == "freezes") st = take(s.freezes, rd.u32(at, member));
        else if (name == "last_counted") st = take(s.last_counted, date(at, member));
        if (!st) return fail(std::move(st.error()));
    }
    for (std::string_view key : {"current", "best", "freezes"})
        if (!v.contains(key)) return fail(rd.missing_field("", key));
    return s;
}

}  // namespace orvane::storage
