// The notices of one watcher pass: the gathering of game and reminder notices, the ending-soon
// warning, the texts and details of a finished segment, and the folding of several achievement
// notices into one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/days/day_news.hpp"
#include "app/events/event_payloads.hpp"
#include "core/pomodoro.hpp"
#include "storage/tasks_repo.hpp"

namespace orvane::app::notices {

struct NoticeTexts {
    std::string title;
    std::string body;
};

// Game notices in the builders' order, then one reminder per due task, then per due note.
std::vector<Notice> collect_pass_notices(bool english, const stats::DayNews& news,
                                         const std::vector<storage::DueReminder>& tasks,
                                         const std::vector<storage::DueReminder>& notes, core::UtcTime now);

std::optional<NoticeTexts> ending_soon_texts(bool english, core::SegmentKind kind, uint32_t remaining_secs,
                                             uint32_t planned_secs, bool long_break_next);

std::string quote_achievement_title(bool english, const Notice& n);
std::vector<Notice> merge_achievement_notices(bool english, std::vector<Notice> notices);
std::vector<NewNotification> notices_to_detail_items(bool english, const std::vector<Notice>& notices);
std::vector<NewNotification> finished_details(bool english, const std::vector<Notice>& pass_list);
NoticeTexts segment_finished_texts(bool english, const SegmentFinished& finished);

}  // namespace orvane::app::notices
