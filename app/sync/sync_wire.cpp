#include "app/sync/sync_wire.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "core/json_checked.hpp"

namespace orvane::app {
namespace {

constexpr size_t kMaxReplyDepth = 128;

template <class T>
using Read = std::expected<T, std::string>;

// One reply being read: where each value ends, for the refusal's place.
struct Reader {
    const core::CheckedJson& doc;

    std::string fail(const std::string& ptr, const std::string& problem) const {
        auto it = doc.value_end.find(ptr);
        return problem + (it == doc.value_end.end() ? std::string() : doc.where(it->second));
    }
    std::string wrong_type(const std::string& ptr, const Json& v, std::string_view expected) const {
        return fail(ptr, "invalid type: " + core::json_kind(v) + ", expected " + std::string(expected));
    }

    Read<int64_t> i64(const Json& v, const std::string& ptr) const {
        if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return std::unexpected(fail(ptr, "invalid value: " + core::json_kind(v) + ", expected i64"));
            return static_cast<int64_t>(v.get<uint64_t>());
        }
        if (v.is_number_integer()) return v.get<int64_t>();
        return std::unexpected(wrong_type(ptr, v, "i64"));
    }
    Read<uint32_t> u32(const Json& v, const std::string& ptr) const {
        if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(v.get<uint64_t>());
        if (v.is_number_integer())
            return std::unexpected(fail(ptr, "invalid value: " + core::json_kind(v) + ", expected u32"));
        return std::unexpected(wrong_type(ptr, v, "u32"));
    }
    Read<std::string> text(const Json& v, const std::string& ptr) const {
        if (!v.is_string()) return std::unexpected(wrong_type(ptr, v, "a string"));
        return v.get<std::string>();
    }
    Read<bool> boolean(const Json& v, const std::string& ptr) const {
        if (!v.is_boolean()) return std::unexpected(wrong_type(ptr, v, "a boolean"));
        return v.get<bool>();
    }

    // A list read element by element, stopping at the first refused one.
    template <class T, class F>
    Read<std::vector<T>> list(const Json& v, const std::string& ptr, std::string_view what, F&& element) const {
        if (!v.is_array()) return std::unexpected(wrong_type(ptr, v, "a sequence of " + std::string(what)));
        std::vector<T> out;
        out.reserve(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            auto item = element(v[i], core::json_pointer_child(ptr, std::to_string(i)));
            if (!item) return std::unexpected(item.error());
            out.push_back(std::move(*item));
        }
        return out;
    }
};

// The members of a record: from an object by name (unknown names skipped), or, where allowed,
// from an array of exactly the members' values in declared order. Each slot gets the value and
// its JSON pointer; a missing required member is refused.
struct Slot {
    Slot(std::string_view n, bool r = true) : name(n), required(r) {}
    std::string_view name;
    bool required = true;
    const Json* value = nullptr;
    std::string ptr;
};

std::optional<std::string> gather(const Reader& r, const Json& v, const std::string& ptr, std::string_view record,
                                  std::vector<Slot>& slots, bool array_form) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            for (Slot& s : slots)
                if (s.name == it.key()) {
                    s.value = &it.value();
                    s.ptr = core::json_pointer_child(ptr, it.key());
                }
    } else if (array_form && v.is_array()) {
        const std::string expected = std::string(record) + " with " + std::to_string(slots.size()) + " elements";
        if (v.size() != slots.size())
            return r.fail(ptr, "invalid length " + std::to_string(v.size()) + ", expected " + expected);
        for (size_t i = 0; i < slots.size(); ++i) {
            slots[i].value = &v[i];
            slots[i].ptr = core::json_pointer_child(ptr, std::to_string(i));
        }
    } else {
        return r.wrong_type(ptr, v, std::string(record));
    }
    for (const Slot& s : slots)
        if (s.required && s.value == nullptr)
            return r.fail(ptr, "missing field `" + std::string(s.name) + "` in " + std::string(record));
    return std::nullopt;
}

// A member's refusal also names the member and its record, so that a wrong value deep in a reply
// (a null `canonical`, a null `cursor`) says where it sits.
template <class T>
Read<T> in_member(Read<T> read, const Slot& slot, std::string_view record) {
    if (!read) return std::unexpected(read.error() + ", in `" + std::string(slot.name) + "` of " + std::string(record));
    return read;
}

// Moves the first failure of a chain of reads out.
#define ORVANE_TAKE(target, expr)                       \
    do {                                                \
        auto taken_ = (expr);                           \
        if (!taken_) return std::unexpected(taken_.error()); \
        target = std::move(*taken_);                    \
    } while (0)

Read<storage::VersionedRecord> versioned_record(const Reader& r, const Json& v, const std::string& ptr) {
    std::vector<Slot> slots{{"revision"}, {"table_name"}, {"device_id"}, {"local_id"},
                            {"updated_at"}, {"payload"}, {"disposable", false}};
    if (auto fail = gather(r, v, ptr, "struct VersionedRecord", slots, false)) return std::unexpected(*fail);
    storage::VersionedRecord out;
    ORVANE_TAKE(out.revision, in_member(r.i64(*slots[0].value, slots[0].ptr), slots[0], "struct VersionedRecord"));
    ORVANE_TAKE(out.record.table_name, in_member(r.text(*slots[1].value, slots[1].ptr), slots[1], "struct VersionedRecord"));
    ORVANE_TAKE(out.record.device_id, in_member(r.text(*slots[2].value, slots[2].ptr), slots[2], "struct VersionedRecord"));
    ORVANE_TAKE(out.record.local_id, in_member(r.i64(*slots[3].value, slots[3].ptr), slots[3], "struct VersionedRecord"));
    ORVANE_TAKE(out.record.updated_at, in_member(r.text(*slots[4].value, slots[4].ptr), slots[4], "struct VersionedRecord"));
    ORVANE_TAKE(out.record.payload, in_member(r.text(*slots[5].value, slots[5].ptr), slots[5], "struct VersionedRecord"));
    if (slots[6].value != nullptr) ORVANE_TAKE(out.record.disposable, in_member(r.boolean(*slots[6].value, slots[6].ptr), slots[6], "struct VersionedRecord"));
    return out;
}

Read<Receipt> receipt(const Reader& r, const Json& v, const std::string& ptr) {
    std::vector<Slot> slots{{"mutation_id"}, {"canonical"}, {"conflict_ids"}};
    if (auto fail = gather(r, v, ptr, "struct Receipt", slots, true)) return std::unexpected(*fail);
    Receipt out;
    ORVANE_TAKE(out.mutation_id, in_member(r.text(*slots[0].value, slots[0].ptr), slots[0], "struct Receipt"));
    ORVANE_TAKE(out.canonical, in_member(versioned_record(r, *slots[1].value, slots[1].ptr), slots[1], "struct Receipt"));
    ORVANE_TAKE(out.conflict_ids, in_member(r.list<int64_t>(*slots[2].value, slots[2].ptr, "i64",
                                                  [&](const Json& e, const std::string& p) { return r.i64(e, p); }), slots[2], "struct Receipt"));
    return out;
}

Read<Conflict> conflict(const Reader& r, const Json& v, const std::string& ptr) {
    std::vector<Slot> slots{{"id"},     {"table_name"}, {"device_id"}, {"local_id"},  {"fields"},
                            {"incoming"}, {"current"},  {"revision"},  {"created_at"}};
    if (auto fail = gather(r, v, ptr, "struct Conflict", slots, true)) return std::unexpected(*fail);
    Conflict out;
    ORVANE_TAKE(out.id, in_member(r.i64(*slots[0].value, slots[0].ptr), slots[0], "struct Conflict"));
    ORVANE_TAKE(out.table_name, in_member(r.text(*slots[1].value, slots[1].ptr), slots[1], "struct Conflict"));
    ORVANE_TAKE(out.device_id, in_member(r.text(*slots[2].value, slots[2].ptr), slots[2], "struct Conflict"));
    ORVANE_TAKE(out.local_id, in_member(r.i64(*slots[3].value, slots[3].ptr), slots[3], "struct Conflict"));
    ORVANE_TAKE(out.fields, in_member(r.list<std::string>(*slots[4].value, slots[4].ptr, "strings",
                                                [&](const Json& e, const std::string& p) { return r.text(e, p); }), slots[4], "struct Conflict"));
    out.incoming = *slots[5].value;
    out.current = *slots[6].value;
    ORVANE_TAKE(out.revision, in_member(r.i64(*slots[7].value, slots[7].ptr), slots[7], "struct Conflict"));
    ORVANE_TAKE(out.created_at, in_member(r.text(*slots[8].value, slots[8].ptr), slots[8], "struct Conflict"));
    return out;
}

// Most replies are sound: they are read without the places of their values. Any refusal reads
// the text again with them, so that it says where the fault is, in the words it always used.
template <class F>
auto read_reply(std::string_view body, F&& read) -> decltype(read(std::declval<const Reader&>(), std::declval<const Json&>())) {
    if (auto plain = core::read_plain_json(body, kMaxReplyDepth)) {
        core::CheckedJson doc;
        doc.value = std::move(*plain);
        doc.text = body;
        const Reader r{doc};
        if (auto out = read(r, doc.value)) return out;
    }
    auto doc = core::read_checked_json(body, kMaxReplyDepth);
    if (!doc) return std::unexpected(doc.error());
    const Reader r{*doc};
    return read(r, doc->value);
}

}  // namespace

bool is_query_safe_cursor(std::string_view cursor) {
    constexpr size_t kMaxCursor = 1024;
    if (cursor.size() > kMaxCursor) return false;
    return std::all_of(cursor.begin(), cursor.end(),
                       [](char c) { return c > ' ' && c < 0x7f && c != '#' && c != '&' && c != '+'; });
}

Json write_push_record(const storage::PushRecord& p) {
    // Inserted in byte order of the keys: the object keeps that order when written.
    Json j = object_with_room(9);
    j["base_payload"] = p.base_payload ? Json(*p.base_payload) : Json(nullptr);
    j["base_revision"] = p.base_revision;
    j["device_id"] = p.record.device_id;
    j["disposable"] = p.record.disposable;
    j["local_id"] = p.record.local_id;
    j["mutation_id"] = p.mutation_id;
    j["payload"] = p.record.payload;
    j["table_name"] = p.record.table_name;
    j["updated_at"] = p.record.updated_at;
    return j;
}

Json write_versioned_record(const storage::VersionedRecord& v) {
    Json j = object_with_room(7);
    j["device_id"] = v.record.device_id;
    j["disposable"] = v.record.disposable;
    j["local_id"] = v.record.local_id;
    j["payload"] = v.record.payload;
    j["revision"] = v.revision;
    j["table_name"] = v.record.table_name;
    j["updated_at"] = v.record.updated_at;
    return j;
}

Json push_envelope(std::vector<Json> records) {
    Json list(Json::value_t::array);
    list.get_ref<Json::array_t&>().reserve(records.size());
    for (Json& r : records) list.push_back(std::move(r));
    Json j = object_with_room(2);
    j["protocol"] = kSyncProtocol;
    j["records"] = std::move(list);
    return j;
}

Json device_touch_body(const std::string& device_id) {
    Json j = Json::object();
    j["completed"] = true;
    j["device_id"] = device_id;
    j["platform"] = "Linux";
    return j;
}

std::expected<PushResult, std::string> read_push_result(std::string_view body) {
    return read_reply(body, [](const Reader& r, const Json& v) -> Read<PushResult> {
        std::vector<Slot> slots{{"protocol"}, {"receipts"}};
        if (auto fail = gather(r, v, "", "struct PushResult", slots, true)) return std::unexpected(*fail);
        PushResult out;
        ORVANE_TAKE(out.protocol, in_member(r.u32(*slots[0].value, slots[0].ptr), slots[0], "struct PushResult"));
        ORVANE_TAKE(out.receipts, in_member(r.list<Receipt>(*slots[1].value, slots[1].ptr, "struct Receipt",
                                                  [&](const Json& e, const std::string& p) { return receipt(r, e, p); }), slots[1], "struct PushResult"));
        return out;
    });
}

std::expected<PullResult, std::string> read_pull_result(std::string_view body) {
    return read_reply(body, [](const Reader& r, const Json& v) -> Read<PullResult> {
        std::vector<Slot> slots{{"protocol"}, {"records"}, {"cursor"}};
        if (auto fail = gather(r, v, "", "struct PullResult", slots, true)) return std::unexpected(*fail);
        PullResult out;
        ORVANE_TAKE(out.protocol, in_member(r.u32(*slots[0].value, slots[0].ptr), slots[0], "struct PullResult"));
        ORVANE_TAKE(out.records,
                    r.list<storage::VersionedRecord>(*slots[1].value, slots[1].ptr, "struct VersionedRecord",
                                                     [&](const Json& e, const std::string& p) {
                                                         return versioned_record(r, e, p);
                                                     }));
        ORVANE_TAKE(out.cursor, in_member(r.text(*slots[2].value, slots[2].ptr), slots[2], "struct PullResult"));
        // The cursor goes into the next pull's query as it stands: only text that keeps it one
        // query value is stored.
        if (!is_query_safe_cursor(out.cursor))
            return std::unexpected(r.fail(slots[2].ptr, "invalid value: a cursor the next pull's query cannot carry"));
        return out;
    });
}

std::expected<std::vector<Conflict>, std::string> read_conflicts(std::string_view body) {
    return read_reply(body, [](const Reader& r, const Json& v) -> Read<std::vector<Conflict>> {
        return r.list<Conflict>(v, "", "struct Conflict",
                                [&](const Json& e, const std::string& p) { return conflict(r, e, p); });
    });
}

std::expected<storage::VersionedRecord, std::string> read_versioned_record_text(std::string_view body) {
    return read_reply(body, [](const Reader& r, const Json& v) { return versioned_record(r, v, ""); });
}

}  // namespace orvane::app
