// Writers of the shared event payloads.
#include "app/events/event_payloads.hpp"

namespace orvane::app {
namespace {

Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json list_of(const std::vector<NewNotification>& items) {
    Json out = Json::array();
    for (const auto& n : items) out.push_back(app::write_new_notification(n));
    return out;
}

}  // namespace

Notice new_notice(std::string_view kind, std::string_view title, std::string_view body) {
    Notice n;
    n.kind = kind;
    n.title = title;
    n.body = body;
    return n;
}

Notice new_notice_with_body(std::string_view kind, std::string_view title, std::string&& body) {
    Notice n;
    n.kind = kind;
    n.title = title;
    n.body = std::move(body);
    return n;
}

NewNotification notice_to_new_notification(const Notice& n) { return NewNotification{n.kind, n.title, n.body, n.link}; }

Json write_notice_hint(const NoticeHint& h) {
    Json o = Json::object();
    o["kind"] = h.kind;
    o["value"] = h.value;
    return o;
}

Json write_notice_action(const NoticeAction& a) {
    Json o = Json::object();
    o["label"] = a.label;
    o["command"] = text_or_null(a.command);
    o["args"] = a.args;
    o["view"] = text_or_null(a.view);
    o["hint"] = a.hint ? write_notice_hint(*a.hint) : Json(nullptr);
    o["primary"] = a.primary;
    return o;
}

Json write_new_notification(const NewNotification& n) {
    Json o = Json::object();
    o["kind"] = n.kind;
    o["title"] = n.title;
    o["body"] = n.body;
    o["link"] = text_or_null(n.link);
    return o;
}

Json write_notice(const Notice& n) {
    Json o = Json::object();
    o["kind"] = n.kind;
    o["title"] = n.title;
    o["body"] = n.body;
    o["link"] = text_or_null(n.link);
    o["tone"] = n.tone;
    Json actions = Json::array();
    for (const auto& a : n.actions) actions.push_back(write_notice_action(a));
    o["actions"] = std::move(actions);
    if (!n.items.empty()) o["items"] = list_of(n.items);
    return o;
}

Json write_segment_finished(const SegmentFinished& s) {
    Json o = Json::object();
    o["kind"] = s.kind;
    o["next"] = text_or_null(s.next);
    o["awaiting"] = s.awaiting;
    o["details"] = list_of(s.details);
    o["audible"] = s.audible;
    return o;
}

Json write_reminder_event(const ReminderEvent& r) {
    Json o = Json::object();
    o["id"] = r.id;
    o["title"] = r.title;
    return o;
}

}  // namespace orvane::app
