#include "app/days/habits_read.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "app/ground/day.hpp"
#include "core/gamification/streak.hpp"
#include "storage/habits_repo.hpp"

namespace orvane::app {

namespace {

core::HabitMark core_mark(storage::HabitMarkState s) {
    switch (s) {
        case storage::HabitMarkState::Done: return core::HabitMark::done;
        case storage::HabitMarkState::Fail: return core::HabitMark::fail;
        case storage::HabitMarkState::Pass: return core::HabitMark::pass;
    }
    return core::HabitMark::fail;
}

// The marks from today back to where the streak ends, read a page at a time newest first (a
// streak rarely needs more than the first page), and today's own mark.
storage::Result<std::pair<std::map<core::Date, core::HabitMark>, std::optional<storage::HabitMarkState>>> recent_marks(
    storage::Store& store, int64_t habit, core::Date today) {
    constexpr size_t kPage = 64;
    std::map<core::Date, core::HabitMark> marks;
    std::optional<storage::HabitMarkState> today_mark;
    const std::string through = core::format_date(today);
    std::optional<std::string> before;
    for (;;) {
        auto page = storage::habit_marks_newest(store, habit, through, before, kPage);
        if (!page) return std::unexpected(std::move(page.error()));
        for (const auto& [date, state] : page->marks) {
            marks.emplace(date, core_mark(state));
            if (date == today) today_mark = state;
        }
        if (page->rows < kPage) break;
        before = page->oldest;
        if (marks.empty()) continue;
        // Settled once the walk back from today stops above the oldest day read so far.
        const core::Date oldest = marks.begin()->first;
        bool settled = false;
        for (core::Date day = today; day > oldest;) {
            auto it = marks.find(day);
            if ((it == marks.end() && day != today) || (it != marks.end() && it->second == core::HabitMark::fail)) {
                settled = true;
                break;
            }
            auto prev = core::prev_day(day);
            if (!prev) break;
            day = *prev;
        }
        if (settled) break;
    }
    return std::pair(std::move(marks), today_mark);
}

}  // namespace

storage::Result<std::vector<HabitView>> list_habit_views(storage::Store& store, core::Date today) {
    auto habits = storage::list_habits(store);
    if (!habits) return std::unexpected(std::move(habits.error()));
    std::vector<HabitView> out;
    out.reserve(habits->size());
    for (const storage::Habit& h : *habits) {
        auto marks = recent_marks(store, h.id, today);
        if (!marks) return std::unexpected(std::move(marks.error()));
        auto earliest = storage::earliest_habit_mark(store, h.id);
        if (!earliest) return std::unexpected(std::move(earliest.error()));
        const auto created = core::parse_utc(h.created_at);
        core::Date since = created ? day_of(*created) : today;
        if (*earliest) since = std::min(since, **earliest);
        HabitView v;
        v.id = h.id;
        v.name = h.name;
        v.color = h.color;
        v.streak = core::habit_streak(marks->first, today);
        if (marks->second) v.today = std::string(storage::to_string(*marks->second));
        v.since = core::format_date(since);
        v.marked = earliest->has_value();
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace orvane::app
