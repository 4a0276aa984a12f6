#include "app/shared_focus/shared_focus_protocol.hpp"

#include "app/shared_focus/remote_focus_script.hpp"
#include <limits>

#include "app/ground/state.hpp"
#include "app/shared_focus/remote_focus_script.hpp"
#include "core/pomodoro_json.hpp"
#include "core/pomodoro_snapshot.hpp"

namespace orvane::app {

std::optional<int64_t> read_focus_integer(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) {
        const uint64_t v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    return std::nullopt;
}

const Json* focus_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

int64_t epoch_millis(core::UtcTime t) { return t.secs * 1000 + static_cast<int64_t>(t.nanos / 1'000'000); }

std::string focus_id_of(std::string_view device_id, const core::Machine& machine) {
    const int64_t start = machine.current ? epoch_millis(machine.current->started_at) : 0;
    std::string out(device_id);
    out += ':';
    out += std::to_string(start);
    return out;
}

FocusStateView read_focus_state(const Json& document) {
    FocusStateView v;
    v.revision = read_focus_integer(focus_member(document, "revision")).value_or(0);
    if (const Json* owner = focus_member(document, "owner_device"); owner && owner->is_string())
        v.owner_device = owner->get<std::string>();
    if (const Json* payload = focus_member(document, "payload"); payload && payload->is_object()) {
        v.payload = payload;
        if (const Json* id = focus_member(*payload, "id"); id && id->is_string()) v.payload_id = id->get<std::string>();
    }
    if (const Json* actions = focus_member(document, "actions"); actions && actions->is_array())
        for (const Json& a : *actions) v.actions.push_back(&a);
    if (const Json* receipts = focus_member(document, "receipts"); receipts && receipts->is_array())
        for (const Json& r : *receipts) {
            const Json* id = focus_member(r, "request_id");
            const Json* status = focus_member(r, "status");
            if (id && status && id->is_string() && status->is_string())
                v.receipts.push_back({id->get<std::string>(), status->get<std::string>()});
        }
    return v;
}

int64_t payload_protocol_level(const core::Machine& copy) {
    if (copy.timer_profile || copy.pending_profile) return 4;
    const core::TimerSnapshot snap = core::build_timer_snapshot(copy);
    const bool custom_open = copy.current && copy.current->kind == core::SegmentKind::custom;
    if (copy.custom_segment.enabled || custom_open || snap.awaiting) return 3;
    if (copy.current && !copy.current->planned) return 2;
    return 1;
}

std::optional<Json> build_focus_payload(const std::optional<core::Machine>& copy, std::string_view device_id,
                                        const AppState& state) {
    if (!copy) return std::nullopt;
    const core::Machine& own = state.machine;
    Json p = Json::object();
    p["protocol"] = payload_protocol_level(*copy);
    p["capabilities"] = kFocusProtocol;
    p["id"] = focus_id_of(device_id, own);
    p["machine"] = core::machine_to_value(*copy);
    p["owner_machine"] = core::machine_to_value(own);
    p["started_at"] = own.current ? Json(epoch_millis(own.current->started_at)) : Json(nullptr);
    const auto ends = core::segment_end_time(own);
    p["ends_at"] = ends ? Json(epoch_millis(*ends)) : Json(nullptr);
    auto script = build_phone_focus_script(*copy, state.english);
    p["script"] = script ? write_focus_script(*script) : Json(nullptr);
    return p;
}

Json build_focus_publication(std::string_view device_id, int64_t revision, const std::optional<Json>& payload,
                             bool take_over, const std::vector<int64_t>& ack, const std::vector<FocusResult>& results) {
    Json body = Json::object();
    body["protocol"] = kFocusProtocol;
    body["device_id"] = std::string(device_id);
    body["revision"] = revision;
    body["payload"] = payload ? *payload : Json(nullptr);
    body["take_over"] = take_over;
    body["ack"] = Json::array();
    for (int64_t id : ack) body["ack"].push_back(id);
    body["results"] = Json::array();
    for (const FocusResult& r : results) body["results"].push_back(Json{{"id", r.id}, {"status", r.status}});
    return body;
}

Json build_focus_release(std::string_view device_id, const Json& state_answer) {
    Json body = Json::object();
    body["device_id"] = std::string(device_id);
    const Json* revision = focus_member(state_answer, "revision");
    body["revision"] = revision ? *revision : Json(nullptr);
    body["payload"] = nullptr;
    return body;
}

FocusActionKind recognise_focus_action(std::string_view text) {
    if (text == "stop") return FocusActionKind::stop;
    if (text == "skip") return FocusActionKind::skip;
    if (text == "pause") return FocusActionKind::pause;
    if (text == "resume") return FocusActionKind::resume;
    if (text == "finish") return FocusActionKind::finish;
    if (text.size() >= 5 && text.starts_with("task:")) return FocusActionKind::task;
    if (text.size() >= 8 && text.starts_with("profile:")) return FocusActionKind::profile;
    return FocusActionKind::ignored;
}

std::optional<int64_t> task_action_id(std::string_view text) {
    if (!text.starts_with("task:")) return std::nullopt;
    std::string_view n = text.substr(5);
    bool negative = false;
    if (!n.empty() && (n.front() == '+' || n.front() == '-')) {
        negative = n.front() == '-';
        n.remove_prefix(1);
    }
    if (n.empty()) return std::nullopt;
    // Accumulated as a negative number, so the smallest value fits too.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        return -value;
    }
    return value;
}

}  // namespace orvane::app
