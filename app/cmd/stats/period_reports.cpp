// Period statistics: stored day rows, break seconds per day, violations of today and of the
// last 30 days, and the daily goal hint.
#include <algorithm>

#include "app/cmd/stats/reports.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"

namespace orvane::app::stats {

namespace {

// 29 days of 86,400 s before today's start: the 30 local days that end with today.
constexpr int64_t kMonthBackSecs = 2'505'600;
constexpr uint32_t kTopTargets = 10;
constexpr int64_t kViolationXpPenalty = -5;

}  // namespace

Out<Json> break_seconds_by_day(storage::Store& store, std::string_view from_text, std::string_view to_text,
                               bool by_kind, bool english) {
    const auto from = core::parse_date(from_text);
    if (!from) return std::unexpected(message_in(english, kBadDate));
    const auto to = core::parse_date(to_text);
    if (!to) return std::unexpected(message_in(english, kBadDate));
    Json out = Json::object();
    if (*to < *from) return out;
    // Two queries a day under the lock: the range is bounded, and its last day must have an end.
    if (core::days_from_date(*to) - core::days_from_date(*from) + 1 > kMaxRangeDays || !core::next_day(*to))
        return std::unexpected(message_in(english, kBadDate));
    for (core::Date d = *from; d <= *to; d = core::add_days(d, 1)) {
        const auto [start, end] = day_bounds(d);
        auto breaks = storage::break_seconds_with_outcome(store, start, end, core::SegmentOutcome::completed);
        if (!breaks) return std::unexpected(translate_message(english, breaks.error().text()));
        auto custom = storage::custom_segment_seconds(store, start, end);
        if (!custom) return std::unexpected(translate_message(english, custom.error().text()));
        if (breaks->short_secs + breaks->long_secs + *custom == 0) continue;
        const std::string key = core::format_date(d);
        if (by_kind)
            out[key] = Json{{"short", breaks->short_secs}, {"long", breaks->long_secs}, {"custom", *custom}};
        else
            out[key] = breaks->short_secs + breaks->long_secs;
    }
    return out;
}

Out<Json> violation_stats(storage::Store& store, core::UtcTime now, bool english) {
    auto fail = [english](const storage::StorageError& e) -> Out<Json> {
        return std::unexpected(translate_message(english, e.text()));
    };
    const auto [t0, t1] = day_bounds(day_of(now));
    const core::UtcTime month_from = core::add_secs(t0, -kMonthBackSecs);
    auto today = storage::count_violations_between(store, t0, t1);
    if (!today) return fail(today.error());
    auto month = storage::count_violations_between(store, month_from, t1);
    if (!month) return fail(month.error());
    auto top = storage::top_violation_targets(store, month_from, t1, kTopTargets);
    if (!top) return fail(top.error());
    auto recent = storage::list_violations_between(store, t0, t1);
    if (!recent) return fail(recent.error());

    Json o = Json::object();
    o["today"] = *today;
    o["month"] = *month;
    Json targets = Json::array();
    for (const auto& t : *top) targets.push_back(Json{{"target", t.target}, {"kind", t.kind}, {"hits", t.hits}});
    o["top"] = std::move(targets);
    Json list = Json::array();
    for (const auto& v : *recent) list.push_back(violation_json(v));
    o["recent"] = std::move(list);
    o["xp_penalty"] = kViolationXpPenalty;
    return o;
}

Out<Json> goal_hint(storage::Store& store, core::UtcTime now, bool english) {
    auto values = storage::recent_completed_focus(store, core::format_date(day_of(now)), 7);
    if (!values) return std::unexpected(translate_message(english, values.error().text()));
    if (values->size() < 3) return Json(nullptr);
    std::vector<uint32_t> sorted = *values;
    std::sort(sorted.begin(), sorted.end());
    const uint32_t median = sorted[sorted.size() / 2];
    const uint64_t suggested = std::clamp<uint64_t>(uint64_t{median} + 1, 3, 24);
    return Json{{"median", median}, {"suggested", suggested}};
}

}  // namespace orvane::app::stats
