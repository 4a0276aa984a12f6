// The statistics command bodies: each holds the AppState lock for its whole length, so the
// watcher cannot change the day between two of its reads.
#include "app/cmd/stats/reports.hpp"
#include "app/ground/app.hpp"
#include "app/ground/state.hpp"
#include "app/i18n/translate.hpp"
#include "storage/shelf_repo.hpp"

namespace orvane::app::cmd {

namespace {

using stats::Out;

BodyResult answer(Out<Json> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
}

// Runs `read` on the open store under the lock.
template <class F>
BodyResult read_store(App& app, F&& read) {
    StateGuard state = lock_state(*app.state());
    const bool en = state->english;
    if (!state->store) return std::unexpected(internal_error_text(en));
    return answer(read(*state->store, app.services().clock->now_utc(), en));
}

BodyResult stats_today(App& app, const Args&) {
    return read_store(app, [](storage::Store& s, core::UtcTime now, bool en) { return stats::today_stats(s, now, en); });
}

BodyResult stats_day(App& app, const Args& args) {
    return read_store(app, [&](storage::Store& s, core::UtcTime now, bool en) {
        return stats::day_detail(s, args.text("date"), now, en);
    });
}

// The two texts are compared as they are: a day never counted simply has no row.
BodyResult stats_range(App& app, const Args& args) {
    return read_store(app, [&](storage::Store& s, core::UtcTime, bool en) -> Out<Json> {
        auto rows = storage::day_stats_between(s, args.text("from"), args.text("to"));
        if (!rows) return std::unexpected(translate_message(en, rows.error().text()));
        Json out = Json::array();
        for (const auto& r : *rows) out.push_back(stats::day_stats_json(r));
        return out;
    });
}

BodyResult stats_break_secs(App& app, const Args& args) {
    return read_store(app, [&](storage::Store& s, core::UtcTime, bool en) {
        return stats::break_seconds_by_day(s, args.text("from"), args.text("to"), args.flag("byKind"), en);
    });
}

BodyResult stats_violations(App& app, const Args&) {
    return read_store(app,
                      [](storage::Store& s, core::UtcTime now, bool en) { return stats::violation_stats(s, now, en); });
}

BodyResult stats_goal_hint(App& app, const Args&) {
    return read_store(app, [](storage::Store& s, core::UtcTime now, bool en) { return stats::goal_hint(s, now, en); });
}

BodyResult stats_apps(App& app, const Args& args) {
    return read_store(app, [&](storage::Store& s, core::UtcTime, bool en) {
        return stats::app_report(s, args.text("from"), args.text("to"), args.text("kind"), args.flag("totals"), en);
    });
}

BodyResult shelf_items(App& app, const Args&) {
    return read_store(app, [](storage::Store& s, core::UtcTime, bool en) -> Out<Json> {
        auto items = storage::list_shelf_items(s);
        if (!items) return std::unexpected(translate_message(en, items.error().text()));
        Json out = Json::array();
        for (const auto& item : *items) out.push_back(storage::shelf_item_json(item));
        return out;
    });
}

// Blocks the watcher and every other command until the rebuild is done.
BodyResult stats_recompute_all(App& app, const Args&) {
    return read_store(app, [](storage::Store& s, core::UtcTime now, bool en) -> Out<Json> {
        auto days = stats::rebuild_all_stats(s, now);
        if (!days) return std::unexpected(translate_message(en, days.error()));
        return Json(*days);
    });
}

}  // namespace

void register_stats_commands(Dispatcher& d) {
    d.register_body("stats_today", stats_today);
    d.register_body("stats_day", stats_day);
    d.register_body("stats_range", stats_range);
    d.register_body("stats_break_secs", stats_break_secs);
    d.register_body("stats_violations", stats_violations);
    d.register_body("stats_goal_hint", stats_goal_hint);
    d.register_body("stats_apps", stats_apps);
    d.register_body("shelf_items", shelf_items);
    d.register_body("stats_recompute_all", stats_recompute_all);
}

}  // namespace orvane::app::cmd
