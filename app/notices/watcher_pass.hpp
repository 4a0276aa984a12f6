// The notice steps of a watcher pass: under the lock, gathering (ending-soon warning, game news,
// due reminders, queued notices, the rule engine) and delivery; after it, the showing (events,
// or desktop notifications while the main window is out of view).
#pragma once

#include <optional>
#include <vector>

#include "app/days/day_news.hpp"
#include "app/events/event_payloads.hpp"
#include "app/ground/state.hpp"
#include "app/notices/engine.hpp"

namespace orvane::app {
class App;
}

namespace orvane::app::notices {

// What the watcher thread keeps between passes for the notices.
struct PassMarks {
    NoticeMarks engine;
    std::optional<uint64_t> ending_soon;  // the segment number last warned about
    std::optional<uint32_t> risk_minute;  // the local minute the risk facts were computed in
    std::optional<core::Date> summary_day;  // the day whose summary was last attempted
};

struct PassFacts {
    core::UtcTime now;
    uint32_t minute = 0;  // local minute of day
    uint32_t idle_secs = 0;
    std::optional<core::SegmentKind> finished;  // the kind that ended normally in this pass
    std::optional<SleptStop> slept;
};

// What the pass shows once the lock is released.
struct PassNotices {
    bool english = false;
    std::optional<SegmentFinished> finished;
    std::vector<Notice> shown;
    std::optional<stats::DayNews> news;  // only when not empty
    std::vector<ReminderEvent> tasks_reminded;
    std::vector<ReminderEvent> notes_reminded;
    bool bell_changed = false;
};

PassNotices gather_pass_notices(AppState& state, PassMarks& marks, const PassFacts& facts);
void show_pass_notices(App& app, PassNotices&& pass);

}  // namespace orvane::app::notices
