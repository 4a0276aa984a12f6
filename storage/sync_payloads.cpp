// Payload comparison and the three-way merge of a pulled row with local changes still queued.
#include "storage/sync_pull.hpp"

namespace orvane::storage {

namespace {

using nlohmann::json;

bool is_bookkeeping(std::string_view name) { return name == "id" || name == "device_id" || name == "updated_at"; }

enum class NumberClass { non_negative, negative, floating };

NumberClass number_class(const json& v) {
    if (v.is_number_float()) return NumberClass::floating;
    if (v.is_number_unsigned()) return NumberClass::non_negative;
    return v.get<int64_t>() < 0 ? NumberClass::negative : NumberClass::non_negative;
}

// Kinds must match: 1 and 1.0 are different values here (nlohmann's == calls them equal).
bool values_equal(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) {
        const NumberClass ca = number_class(a);
        if (ca != number_class(b)) return false;
        if (ca == NumberClass::floating) return a.get<double>() == b.get<double>();
        if (ca == NumberClass::negative) return a.get<int64_t>() == b.get<int64_t>();
        return a.get<uint64_t>() == b.get<uint64_t>();
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::null: return true;
        case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
        case json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!values_equal(a[i], b[i])) return false;
            return true;
        }
        case json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end() || !values_equal(*it, *other)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

bool deletion_for_comparison(const json& v) {
    if (!v.is_object()) return false;
    auto it = v.find("__deleted");
    return it != v.end() && (it->is_object() || (it->is_boolean() && it->get<bool>()));
}

json deleted_key(const json& v) {
    const json& d = v.at("__deleted");
    if (!d.is_object()) return nullptr;
    auto it = d.find("key");
    return it == d.end() ? json(nullptr) : *it;
}

// Every member of `a` but the bookkeeping ones is in `b` with an equal value.
bool members_within(const json& a, const json& b) {
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (is_bookkeeping(it.key())) continue;
        auto other = b.find(it.key());
        if (other == b.end() || !values_equal(*it, *other)) return false;
    }
    return true;
}

Result<json> parse(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        return fail(StorageError::invalid(e.what()));
    }
}

std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

bool is_deletion_payload(const json& payload) {
    if (!payload.is_object()) return false;
    auto it = payload.find("__deleted");
    if (it == payload.end()) return false;
    if (it->is_object()) return true;
    return it->is_boolean() && it->get<bool>();
}

bool payloads_equivalent(const json& a, const json& b) {
    const bool da = deletion_for_comparison(a), db = deletion_for_comparison(b);
    if (da && db) return values_equal(deleted_key(a), deleted_key(b));
    if (!a.is_object() || !b.is_object()) return values_equal(a, b);
    return members_within(a, b) && members_within(b, a);
}

Result<std::string> merge_payloads(std::optional<std::string_view> base, std::string_view incoming, std::string_view local) {
    auto mine = parse(local);
    if (!mine) return fail(std::move(mine.error()));
    if (!base) return compact(*mine);
    auto old = parse(*base);
    if (!old) return fail(std::move(old.error()));
    auto theirs = parse(incoming);
    if (!theirs) return fail(std::move(theirs.error()));
    if (is_deletion_payload(*theirs) || is_deletion_payload(*mine)) return compact(*mine);
    if (!old->is_object() || !theirs->is_object() || !mine->is_object()) return compact(*theirs);

    json out = *theirs;
    auto merge_member = [&](const std::string& name) {
        if (is_bookkeeping(name)) return;
        auto l = mine->find(name);
        auto b = old->find(name);
        if (l != mine->end()) {
            if (b == old->end() || !values_equal(*l, *b)) out[name] = *l;
        } else if (b != old->end()) {
            out.erase(name);
        }
    };
    for (auto it = mine->begin(); it != mine->end(); ++it) merge_member(it.key());
    for (auto it = old->begin(); it != old->end(); ++it)
        if (!mine->contains(it.key())) merge_member(it.key());
    return compact(out);
}

bool payloads_differ(std::string_view a, std::string_view b) {
    // One text is one state (a receipt echoing what was sent); only its being JSON is in question.
    if (a == b) return !json::accept(a);
    auto ja = json::parse(a, nullptr, false);
    auto jb = json::parse(b, nullptr, false);
    if (ja.is_discarded() || jb.is_discarded()) return true;
    return !payloads_equivalent(ja, jb);
}

}  // namespace orvane::storage
