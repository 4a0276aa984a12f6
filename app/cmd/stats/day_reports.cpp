// stats_today and stats_day: what one local day held. Every count covers the whole day; only
// the idle breakdown is cut to the work window.
#include <utility>

#include "app/cmd/stats/reports.hpp"
#include "app/ground/day.hpp"
#include "app/ground/profiles.hpp"
#include "app/i18n/messages.hpp"
#include "app/i18n/translate.hpp"
#include "app/settings/settings_read.hpp"

namespace orvane::app::stats {

namespace {

constexpr uint32_t kTopAppsLimit = 8;

Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json top_apps_json(const std::vector<storage::NamedSeconds>& apps) {
    Json out = Json::array();
    for (const auto& a : apps) out.push_back(Json{{"app_name", a.name}, {"secs", std::max<int64_t>(a.secs, 0)}});
    return out;
}

Json idle_json(const std::vector<storage::IdleReasonSeconds>& rows) {
    Json out = Json::array();
    for (const auto& r : rows)
        out.push_back(Json{{"reason", r.reason},
                           {"present_secs", std::max<int64_t>(r.present_secs, 0)},
                           {"away_secs", std::max<int64_t>(r.away_secs, 0)}});
    return out;
}

Json segments_json(const std::vector<storage::SegmentRow>& rows) {
    Json out = Json::array();
    for (const auto& s : rows) out.push_back(segment_row_json(s));
    return out;
}

// The work window's instants for the date: the settings as they stand when the start comes
// before the end, else the whole day.
std::pair<core::UtcTime, core::UtcTime> work_window(storage::Store& store, core::Date date) {
    uint32_t from = setting_u32(store, "work_from_min", 0);
    uint32_t to = setting_u32(store, "work_to_min", 1440);
    if (!(from < to)) {
        from = 0;
        to = 1440;
    }
    return work_window_range(date, from, to);
}

}  // namespace

Json segment_row_json(const storage::SegmentRow& s) {
    Json o = Json::object();
    o["custom_name"] = opt_text(s.custom_name);
    o["task_id"] = s.task_id ? Json(*s.task_id) : Json(nullptr);
    o["annotation"] = s.annotation;
    // Passed on as the text it is stored as; the page parses it.
    o["annotation_history"] = s.annotation_history.empty() ? std::string("[]") : s.annotation_history;
    o["mode"] = s.mode;
    o["group_id"] = opt_text(s.group_id);
    o["group_finished"] = s.group_finished;
    o["id"] = s.id;
    o["kind"] = s.kind;
    o["task_title"] = opt_text(s.task_title);
    o["started_at"] = s.started_at;
    o["ended_at"] = s.ended_at;
    o["outcome"] = s.outcome;
    o["worked_secs"] = s.worked_secs;
    return o;
}

Json day_facts_json(const core::DayFacts& f) {
    Json o = Json::object();
    o["completed_focus"] = f.completed_focus;
    o["daily_goal"] = f.daily_goal;
    o["violations"] = f.violations;
    o["focus_secs"] = static_cast<uint64_t>(std::max<int64_t>(f.focus_secs, 0));
    o["focus_secs_in_long_intervals"] = static_cast<uint64_t>(std::max<int64_t>(f.focus_secs_in_long_intervals, 0));
    o["breaks_taken"] = f.breaks_taken;
    o["breaks_total"] = f.breaks_total;
    o["focus_secs_with_task"] = static_cast<uint64_t>(std::max<int64_t>(f.focus_secs_with_task, 0));
    o["habits_done"] = f.habits_done;
    o["habits_total"] = f.habits_total;
    return o;
}

Json violation_json(const storage::Violation& v) {
    return Json{{"id", v.id}, {"ts", v.ts}, {"kind", v.kind}, {"target", v.target}, {"action_taken", v.action_taken}};
}

Json day_stats_json(const storage::DayStats& d) {
    Json o = Json::object();
    o["date"] = d.date;
    o["focus_secs"] = static_cast<uint64_t>(std::max<int64_t>(d.focus_secs, 0));
    o["completed_focus"] = d.completed_focus;
    o["violations_count"] = d.violations_count;
    o["quality_score"] = static_cast<unsigned>(d.quality_score);
    o["xp_earned"] = d.xp_earned;
    o["tokens_spent"] = d.tokens_spent;
    return o;
}

Out<Json> today_stats(storage::Store& store, core::UtcTime now, bool english) {
    using core::SegmentKind;
    using core::SegmentOutcome;
    auto fail = [english](const storage::StorageError& e) -> Out<Json> {
        return std::unexpected(translate_message(english, e.text()));
    };
    const core::Date today = day_of(now);
    const auto [from, to] = day_bounds(today);
    const auto [work_from, work_to] = work_window(store, today);

    auto unplanned = storage::count_open_ended_groups(store, from, to);
    if (!unplanned) return fail(unplanned.error());
    auto completed = storage::count_segments(store, SegmentKind::focus, SegmentOutcome::completed, from, to);
    if (!completed) return fail(completed.error());
    auto aborted = storage::count_segments(store, SegmentKind::focus, SegmentOutcome::aborted, from, to);
    if (!aborted) return fail(aborted.error());
    auto focus = storage::focus_seconds_with_outcome(store, from, to, SegmentOutcome::completed);
    if (!focus) return fail(focus.error());
    auto active = storage::active_seconds_between(store, from, to);
    if (!active) return fail(active.error());
    auto apps = storage::top_apps_between(store, from, to, kTopAppsLimit);
    if (!apps) return fail(apps.error());
    auto segments = storage::list_segments_between(store, from, to);
    if (!segments) return fail(segments.error());
    auto idle = storage::idle_reason_seconds(store, work_from, work_to);
    if (!idle) return fail(idle.error());

    Json o = Json::object();
    o["unplanned_segments"] = *unplanned;
    o["date"] = core::format_date(today);
    o["completed_focus"] = *completed;
    o["aborted_focus"] = *aborted;
    o["focus_secs"] = *focus;
    o["active_secs"] = static_cast<uint64_t>(std::max<int64_t>(*active, 0));
    o["top_apps"] = top_apps_json(*apps);
    o["segments"] = segments_json(*segments);
    o["idle"] = idle_json(*idle);
    return o;
}

Out<Json> day_detail(storage::Store& store, std::string_view date_text, core::UtcTime now, bool english) {
    auto fail = [english](const std::string& text) -> Out<Json> {
        return std::unexpected(translate_message(english, text));
    };
    const auto date = core::parse_date(date_text);
    // A day whose end cannot be formed has no bounds to count in.
    if (!date || !core::next_day(*date)) return std::unexpected(message_in(english, kBadDate));
    const auto [from, to] = day_bounds(*date);

    auto facts = day_facts(store, *date, read_daily_goal(store), day_of(now));
    if (!facts) return fail(facts.error());
    const auto [work_from, work_to] = work_window(store, *date);

    auto unplanned = storage::count_open_ended_groups(store, from, to);
    if (!unplanned) return fail(unplanned.error().text());
    auto segments = storage::list_segments_between(store, from, to);
    if (!segments) return fail(segments.error().text());
    auto apps = storage::top_apps_between(store, from, to, kTopAppsLimit);
    if (!apps) return fail(apps.error().text());
    auto violations = storage::list_violations_between(store, from, to);
    if (!violations) return fail(violations.error().text());
    auto idle = storage::idle_reason_seconds(store, work_from, work_to);
    if (!idle) return fail(idle.error().text());

    Json o = Json::object();
    o["unplanned_segments"] = *unplanned;
    o["date"] = core::format_date(*date);
    o["facts"] = day_facts_json(*facts);
    o["segments"] = segments_json(*segments);
    o["top_apps"] = top_apps_json(*apps);
    Json list = Json::array();
    for (const auto& v : *violations) list.push_back(violation_json(v));
    o["violations"] = std::move(list);
    o["idle"] = idle_json(*idle);
    return o;
}

}  // namespace orvane::app::stats
