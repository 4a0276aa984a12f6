// The JSON of the payload records several subsystems share: notices with their buttons, the end
// of a segment and a fired reminder. Keys in the order written; absent optional texts are null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/json.hpp"
#include "core/time.hpp"
#include "storage/json_forms.hpp"

namespace orvane::app {

struct NoticeHint {
    std::string kind;
    std::string value;
};

struct NoticeAction {
    std::string label;
    std::optional<std::string> command;
    Json args;  // written as stored; null when none
    std::optional<std::string> view;
    std::optional<NoticeHint> hint;
    bool primary = false;
};

// One entry of a bundle and the row form the notification store takes.
using NewNotification = storage::NewNotification;

// A notice: what travels to the pages, and the members only delivery reads (never sent).
struct Notice {
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::string> link;
    std::string tone = "info";
    std::vector<NoticeAction> actions;
    std::vector<NewNotification> items;
    std::optional<std::string> subject;   // an achievement's title, for merging achievement notices
    std::optional<core::UtcTime> at;      // a reminder's due time: keys its bundle
    // How delivery treats it; never sent to the pages.
    bool urgent = false;       // shown at once, even while a focus runs
    bool to_bell = true;       // written to the notification centre
    bool record_once = false;  // stored only if its kind and link were never stored before
    bool toast = true;         // may become a desktop notification
    bool bell_only = false;    // only stored, never shown as a card or toast
};

// Tone info, to the bell and toast on, nothing else set.
Notice new_notice(std::string_view kind, std::string_view title, std::string_view body);
// The same, taking an already built body (a sync error's text) without a copy.
Notice new_notice_with_body(std::string_view kind, std::string_view title, std::string&& body);
NewNotification notice_to_new_notification(const Notice& n);

struct SegmentFinished {
    std::string kind;                 // the SegmentKind that ended
    std::optional<std::string> next;  // the one that follows, none when none does
    bool awaiting = false;
    std::vector<NewNotification> details;
    bool audible = true;
};

struct ReminderEvent {
    int64_t id = 0;
    std::string title;
};

Json write_notice_hint(const NoticeHint& h);
Json write_notice_action(const NoticeAction& a);
Json write_new_notification(const NewNotification& n);
Json write_notice(const Notice& n);  // `items` only when there is at least one
Json write_segment_finished(const SegmentFinished& s);
Json write_reminder_event(const ReminderEvent& r);

}  // namespace orvane::app
